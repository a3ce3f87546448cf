/*
 * Builds the time-limited quib command for the Windows tests and words what a failed check adds
 * about its run.
 */
#include "quib_run.hpp"

#include <cstdint>

#include "quib_home/quib_command.hpp"
#include "support/text.hpp"

namespace quib_windows_test {
namespace {

// Windows exit codes are 32-bit unsigned values, such as 0xC000013A.
std::string outcome(const process::Finished& run) {
  // Tested first, so a run stopped at its limit is reported as that even if it also has an exit
  // code.
  if (run.timed_out) return "killed at its time limit";
  if (!run.exit_code) return "no exit code";
  // Without the cast 0xC000013A would print as -1073741510 instead of 3221225786.
  return "exit code " + std::to_string(static_cast<std::uint32_t>(*run.exit_code));
}

}  // namespace

process::Command quib_command(const std::filesystem::path& home) {
  process::Command command = handoff_integration::quib_command(quib_exe(), home);
  command.time_limit(handoff_integration::standalone_run_limit);
  return command;
}

std::string context(const process::Finished& run, Shown shown_by_check) {
  std::string text = outcome(run);
  if (shown_by_check != Shown::stdout_stream) text += "\nstdout: " + support::excerpt(run.stdout_bytes);
  if (shown_by_check != Shown::stderr_stream) text += "\nstderr: " + support::excerpt(run.stderr_bytes);
  return text;
}

}  // namespace quib_windows_test
