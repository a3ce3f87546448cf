/*
 * Starts quib for the command-line tests with a given home and a run limit, or puts an executable
 * shell script in its place. A forked and collected child supplies the pid of a process that has
 * ended, and a run's outcome is reduced to one number for comparison.
 */
#include "quib_cli.hpp"

#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <system_error>

#include "quib_home/plugin_install.hpp"
#include "quib_home/quib_command.hpp"

namespace quib_cli_test {

std::filesystem::path quib_exe() { return QUIB_EXE; }

process::Command quib_command(const std::filesystem::path& home) {
  process::Command command = handoff_integration::quib_command(quib_exe(), home);
  command.time_limit(handoff_integration::standalone_run_limit);
  return command;
}

std::filesystem::path install_script(const std::filesystem::path& install_dir, std::string_view script_body) {
  const std::filesystem::path script = install_dir / "quib.exe";
  handoff_integration::write_home_file(script, "#!/bin/sh\n" + std::string(script_body) + "\n");
  std::filesystem::permissions(script, std::filesystem::perms::owner_all);
  return script;
}

pid_t reaped_process_id() {
  const pid_t child = ::fork();
  if (child < 0) throw std::system_error(errno, std::generic_category(), "cannot fork");
  // _exit skips the exit handlers and the buffered output copied from the test process, which exit
  // would run and flush a second time.
  if (child == 0) ::_exit(0);
  int status = 0;
  // Until it is waited for, an ended child remains as a zombie and its pid still counts as
  // existing.
  if (::waitpid(child, &status, 0) != child) throw std::system_error(errno, std::generic_category(), "cannot reap");
  return child;
}

int exit_code_of(const process::Finished& run) { return run.exit_code ? *run.exit_code : -1; }

}  // namespace quib_cli_test
