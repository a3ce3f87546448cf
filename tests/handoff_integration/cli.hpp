// Running quib in a sandbox and reading what it did.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "process/command.hpp"

namespace handoff_integration {

// A finished quib: exit code (absent when a signal ended it) and both streams, complete.
struct CliRun {
  std::optional<std::int32_t> exit_code;
  std::string stdout_bytes;
  std::string stderr_bytes;

  // The exit code, -1 when absent.
  std::int32_t code() const { return exit_code.value_or(-1); }
  std::string stdout_text() const;
  std::string stderr_text() const;
};

// A command for the executable under test whose HOME and USERPROFILE are
// `home` and whose QMT_HOME is home/.qmt, set on the child only.
process::Command quib_command(const std::filesystem::path& home);

// How long a run without a limit of its own may take before the case fails
// instead of waiting forever.
inline constexpr std::chrono::seconds unbounded_run_limit{120};

// Runs the command to its end. A start failure ends the case with
// "<message>: <system error>". A run with a time limit of its own that passes
// it is killed and handed back with what it wrote; any other run that passes
// unbounded_run_limit is killed and ends the case, naming both streams.
CliRun run_quib(process::Command command, std::string_view message);

// True when `marker` occurs anywhere in `text` (exact, case-sensitive).
bool contains(std::string_view text, std::string_view marker);

}  // namespace handoff_integration
