#include "quib_cli.hpp"

#include <sys/wait.h>
#include <unistd.h>

#include <charconv>
#include <chrono>
#include <cstdint>
#include <stdexcept>
#include <system_error>

#include "fixtures/listener.hpp"
#include "fixtures/plugin_install.hpp"
#include "fixtures/quib_command.hpp"
#include "fixtures/run_report.hpp"
#include "support/files.hpp"
#include "support/text.hpp"

namespace quib_cli_test {

std::filesystem::path quib_exe() { return QUIB_EXE; }

process::Command quib_in(const std::filesystem::path& home) {
  process::Command command = handoff_integration::quib_command(quib_exe(), home);
  command.time_limit(std::chrono::milliseconds(20000));
  return command;
}

void write_file(const std::filesystem::path& file, std::string_view bytes) {
  std::filesystem::create_directories(file.parent_path());
  support::write_file(file, bytes);
}

std::string read_file(const std::filesystem::path& file) { return support::read_file(file); }

void write_manifest(const std::filesystem::path& home, const std::filesystem::path& install_dir) {
  write_file(quib_layout::manifest_file(home), handoff_integration::manifest_json_for(install_dir));
}

std::filesystem::path install_quib_copy(const std::filesystem::path& install_dir) {
  return handoff_integration::copy_executable_into(quib_exe(), install_dir);
}

std::filesystem::path install_script(const std::filesystem::path& install_dir, std::string_view script_body) {
  const std::filesystem::path script = install_dir / "quib.exe";
  write_file(script, "#!/bin/sh\n" + std::string(script_body) + "\n");
  std::filesystem::permissions(script, std::filesystem::perms::owner_all);
  return script;
}

void seed_listener(const std::filesystem::path& home, std::string_view id, std::string_view pid_json) {
  std::uint32_t pid = 0;
  const auto [end, error] = std::from_chars(pid_json.data(), pid_json.data() + pid_json.size(), pid);
  if (error != std::errc() || end != pid_json.data() + pid_json.size()) {
    throw std::invalid_argument("a listener's pid must be a process id in decimal, got '" + std::string(pid_json) +
                                "'");
  }
  handoff_integration::seed_listener(home, id, pid);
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
  return handoff_integration::outcome_report(run, support::decode_lossy(run.stdout_bytes),
                                             support::decode_lossy(run.stderr_bytes), support::stream_excerpt_bound);
}

}  // namespace quib_cli_test
