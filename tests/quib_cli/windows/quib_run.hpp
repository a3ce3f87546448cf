// Running quib.exe on Windows in a throw-away home, through the suite's
// runner, and the files a test lays out for it there.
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

// `program` with HOME and USERPROFILE set to `home`, without QMT_HOME (so
// quib finds its product home itself) or the handoff control variables this
// process may hold, and with a time limit, so a broken quib cannot hang a
// test. Tests add arguments and variables to it.
process::Command command_in(const std::filesystem::path& home, const std::filesystem::path& program = quib_exe());

// Which stream a failing check already prints as its value.
enum class Shown { none, stdout_stream, stderr_stream };

// What a failure on a run adds to its check: how the run ended and each
// stream the check does not print itself.
std::string context(const process::Finished& run, Shown shown_by_check = Shown::none);

// Writes a whole file, creating the directories above it.
void write_file(const std::filesystem::path& file, std::string_view bytes);

// The manifest in `home` naming `install_dir` as quib's install path.
void write_manifest(const std::filesystem::path& home, const std::filesystem::path& install_dir);

}  // namespace quib_windows_test
