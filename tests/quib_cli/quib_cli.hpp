// Running the bundled quib.exe in a throw-away home, and the files a test
// lays out for it: the fixtures' harness-free core (quib_home), given this quib.exe.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <string_view>

#include "fixtures/quib_layout.hpp"
#include "process/command.hpp"
#include "process/run.hpp"
#include "support/scratch_directory.hpp"

namespace quib_cli_test {

// The quib.exe under test.
std::filesystem::path quib_exe();

// quib.exe with HOME and USERPROFILE set to `home`, QMT_HOME to its product home,
// no inherited handoff control variable and a time limit, so a broken quib
// cannot hang a test. Tests add arguments and variables to it.
process::Command quib_in(const std::filesystem::path& home);

// The product home and a listener's directory, as quib lays them out.
using quib_layout::listener_dir;
using quib_layout::product_home;

// Writes a whole file, creating the directories above it.
void write_file(const std::filesystem::path& file, std::string_view bytes);
std::string read_file(const std::filesystem::path& file);

// Writes the manifest in `home` naming `install_dir`.
void write_manifest(const std::filesystem::path& home, const std::filesystem::path& install_dir);

// Copies quib.exe into `install_dir`; returns the copy's path.
std::filesystem::path install_quib_copy(const std::filesystem::path& install_dir);

// Installs an executable shell script as `install_dir`/quib.exe, standing in
// for another version that shows how it was started.
std::filesystem::path install_script(const std::filesystem::path& install_dir, std::string_view script_body);

// Seeds a listener as a running quib leaves it: inbox, ready and a record
// naming the process whose decimal id is `pid_json`.
void seed_listener(const std::filesystem::path& home, std::string_view id, std::string_view pid_json);

// The id of a process that has ended and been reaped.
pid_t reaped_process_id();

// Exit code, or -1 when a signal ended the run.
int exit_code_of(const process::Finished& run);

// Everything a failure message needs about a run: how it ended and both
// streams, each quoted whole up to a bound.
std::string describe(const process::Finished& run);

}  // namespace quib_cli_test
