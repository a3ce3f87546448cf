// Runs a command to its end with all three streams piped.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "process/command.hpp"

namespace process {

// A process a run started that was still alive when the run ended (and was
// then killed).
struct LeftProcess {
  pid_t pid = 0;
  std::string command_line;  // as /proc showed it, arguments joined by spaces
};

struct Finished {
  std::optional<std::int32_t> exit_code;  // absent when a signal ended the child
  std::optional<int> signal;              // the signal that ended it, if one did
  bool timed_out = false;                 // killed because the time limit passed
  bool output_held_open = false;          // the child ended but its output stayed open past the run's bound
  bool interrupted = false;               // ended early by interrupt_runs()
  std::vector<LeftProcess> left_behind;   // descendants still alive when the run ended
  std::string stdout_bytes;
  std::string stderr_bytes;
};

// Starts the command in a process group of its own, closes its standard
// input at once, reads both outputs to their end while it runs and waits for
// it. With a time limit, the whole group is killed when the limit passes and
// the call returns by then plus a short grace, with what was read so far.
// When the child ends by itself, what is left of its group is killed too, so
// nothing it started in the background outlives the run; output that a
// process outside the group keeps open is read until it closes, or with a
// time limit until the limit plus the grace. A stream whose reading fails
// reads empty; the run still succeeds. A program ended by SIGINT, SIGTERM or
// SIGHUP (where it left their default action) kills the groups of its
// unfinished runs on the way out.
// Throws std::invalid_argument for a command no program can be given (a NUL
// byte in the program, an argument or a variable, a variable name that is
// empty or holds '=', a negative time limit), and std::system_error when the
// program cannot be started (missing, not executable; the message names the
// program and the code is the errno) or waited for. Never touches this
// process's environment or working directory; safe to call from many threads
// at once.
Finished run(const Command& command);

// Ends every run under way on any thread: their children are asked to stop
// (SIGTERM), killed after a short grace, and their run() calls return marked
// interrupted. Runs started afterwards are interrupted at once.
void interrupt_runs() noexcept;

}  // namespace process
