// Running quib.exe on Windows in a throw-away home (quib_home), through the
// suite's runner.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "process/command.hpp"
#include "process/run.hpp"

namespace quib_windows_test {

// The quib.exe under test and the argument-echoing stand-in.
std::filesystem::path quib_exe();
std::filesystem::path argument_echo_exe();

// quib_command() (quib_home/quib_command.hpp) for quib.exe in `home`, with
// the standalone run limit, so a broken quib cannot hang a test. Tests add
// arguments and variables to it.
process::Command quib_command(const std::filesystem::path& home);

// Which stream a failing check already prints as its value.
enum class Shown { none, stdout_stream, stderr_stream };

// What a failure on a run adds to its check: how the run ended and each
// stream the check does not print itself.
std::string context(const process::Finished& run, Shown shown_by_check = Shown::none);

}  // namespace quib_windows_test
