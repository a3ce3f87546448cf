#include "quib_run.hpp"

#include <chrono>
#include <cstdint>

#include "fixtures/quib_layout.hpp"
#include "support/files.hpp"
#include "support/text.hpp"

namespace quib_windows_test {
namespace {

// Variables that would steer quib away from the home a test gives it.
constexpr std::string_view inherited_steering[] = {"QMT_HOME",           "QMT_TRAMPOLINE_GUARD", "QUIB_HANDOFF_CHILD",
                                                   "QUIB_UNDER_WRAPPER", "QUIB_SESSION_ID",      "QUIB_MODEL_FAULT"};

// `text` as the content of a JSON string; a Windows path needs its
// backslashes escaped and holds no quote.
std::string json_string_content(std::string_view text) {
  std::string escaped;
  for (const char c : text) {
    escaped += c;
    if (c == '\\') escaped += '\\';
  }
  return escaped;
}

// Windows exit codes are 32-bit unsigned values, such as 0xC000013A.
std::string outcome(const process::Finished& run) {
  if (run.timed_out) return "killed at its time limit";
  if (!run.exit_code) return "no exit code";
  return "exit code " + std::to_string(static_cast<std::uint32_t>(*run.exit_code));
}

}  // namespace

process::Command command_in(const std::filesystem::path& home, const std::filesystem::path& program) {
  process::Command command(program);
  for (const std::string_view name : inherited_steering) command.unset(name);
  const std::string home_text = support::path_text(home);
  command.env("HOME", home_text).env("USERPROFILE", home_text).time_limit(std::chrono::seconds(60));
  return command;
}

std::string context(const process::Finished& run, Shown shown_by_check) {
  std::string text = outcome(run);
  if (shown_by_check != Shown::stdout_stream) text += "\nstdout: " + support::excerpt(run.stdout_bytes);
  if (shown_by_check != Shown::stderr_stream) text += "\nstderr: " + support::excerpt(run.stderr_bytes);
  return text;
}

void write_file(const std::filesystem::path& file, std::string_view bytes) {
  std::filesystem::create_directories(file.parent_path());
  support::write_file(file, bytes);
}

void write_manifest(const std::filesystem::path& home, const std::filesystem::path& install_dir) {
  write_file(quib_layout::manifest_file(home),
             quib_layout::manifest_text(json_string_content(support::path_text(install_dir))));
}

}  // namespace quib_windows_test
