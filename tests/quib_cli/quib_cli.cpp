#include "quib_cli.hpp"

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <system_error>

namespace quib_cli_test {

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "quib-cli-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) {
    throw std::system_error(errno, std::generic_category(), "cannot create a temporary directory " + pattern);
  }
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::filesystem::path quib_exe() { return QUIB_EXE; }

process::Command quib_in(const std::filesystem::path& home) {
  process::Command command(quib_exe());
  command.env("HOME", home.string())
      .env("USERPROFILE", home.string())
      .env("QMT_HOME", product_home(home).string())
      // Flags the test runner might have inherited must not change a run.
      .env("QMT_TRAMPOLINE_GUARD", "")
      .env("QUIB_HANDOFF_CHILD", "")
      .env("QUIB_UNDER_WRAPPER", "")
      .time_limit(std::chrono::milliseconds(20000));
  return command;
}

std::filesystem::path product_home(const std::filesystem::path& home) { return home / ".qmt"; }

std::filesystem::path listener_dir(const std::filesystem::path& home, std::string_view id) {
  return product_home(home) / "quibery" / std::string(id);
}

void write_file(const std::filesystem::path& file, std::string_view bytes) {
  std::filesystem::create_directories(file.parent_path());
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out.flush()) throw std::runtime_error("cannot write " + file.string());
}

std::string read_file(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + file.string());
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_manifest(const std::filesystem::path& home, const std::filesystem::path& install_dir) {
  write_file(home / ".claude" / "plugins" / "installed_plugins.json",
             R"({"version":2,"plugins":{"qmt@dorvix":[{"installPath":")" + install_dir.string() + R"("}]}})");
}

std::filesystem::path install_quib_copy(const std::filesystem::path& install_dir) {
  const std::filesystem::path copy = install_dir / "quib.exe";
  std::filesystem::copy_file(quib_exe(), copy, std::filesystem::copy_options::overwrite_existing);
  return copy;
}

std::filesystem::path install_script(const std::filesystem::path& install_dir, std::string_view script_body) {
  const std::filesystem::path script = install_dir / "quib.exe";
  write_file(script, "#!/bin/sh\n" + std::string(script_body) + "\n");
  std::filesystem::permissions(script, std::filesystem::perms::owner_all);
  return script;
}

void seed_listener(const std::filesystem::path& home, std::string_view id, std::string_view pid_json) {
  const std::filesystem::path dir = listener_dir(home, id);
  std::filesystem::create_directories(dir / "inbox");
  write_file(dir / "ready", "");
  write_file(dir / "info.json", R"({"quib_id":")" + std::string(id) +
                                    R"(","started":"2026-04-19T00:00:00Z","mode":"listen","pid":)" +
                                    std::string(pid_json) + R"(,"session_id":"test","state":"listener"})");
}

pid_t reaped_process_id() {
  const pid_t child = ::fork();
  if (child < 0) throw std::system_error(errno, std::generic_category(), "cannot fork");
  if (child == 0) ::_exit(0);
  int status = 0;
  if (::waitpid(child, &status, 0) != child) throw std::system_error(errno, std::generic_category(), "cannot reap");
  return child;
}

int exit_code_of(const process::Finished& run) { return run.exit_code ? *run.exit_code : -1; }

std::string describe(const process::Finished& run) {
  std::string text = "exit code " + std::to_string(exit_code_of(run));
  if (run.signal) text += ", signal " + std::to_string(*run.signal);
  if (run.timed_out) text += ", timed out";
  text += "\n--- stdout ---\n" + run.stdout_bytes + "\n--- stderr ---\n" + run.stderr_bytes;
  return text;
}

}  // namespace quib_cli_test
