// The bundled quib.exe as the command-line tests run it, and the shell-script
// stand-ins for another install. Homes, copies, manifests, listeners and the
// report of a run come from quib_home, whose exceptions fail the test.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string_view>

#include "process/command.hpp"
#include "process/run.hpp"
#include "support/scratch_directory.hpp"

namespace quib_cli_test {

// The quib.exe under test.
std::filesystem::path quib_exe();

// quib_command() (quib_home/quib_command.hpp) for quib.exe in `home`, with the
// standalone run limit, so a broken quib cannot hang a test. Tests add
// arguments and variables to it.
process::Command quib_command(const std::filesystem::path& home);

// Installs an executable shell script as `install_dir`/quib.exe, standing in
// for another version that shows how it was started.
std::filesystem::path install_script(const std::filesystem::path& install_dir, std::string_view script_body);

// The id of a process that has ended and been reaped.
pid_t reaped_process_id();

// Exit code, or -1 when a signal ended the run.
int exit_code_of(const process::Finished& run);

}  // namespace quib_cli_test
