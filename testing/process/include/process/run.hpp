// Runs a command to its end with all three streams piped, and leaves no
// process of it behind.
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
  bool timed_out = false;                 // the child was still running at the limit and was killed
  bool output_held_open = false;          // the child ended, but its output was still open at the limit
  bool interrupted = false;               // ended early by interrupt_runs(), or never started after it
  std::vector<LeftProcess> left_behind;   // descendants still alive when the run ended, since killed
  std::string stdout_bytes;
  std::string stderr_bytes;
};

// Runs a command to its end and gives everything the child and its
// descendants wrote.
//
// The child starts in a process group of its own, with its standard input
// already at its end, an empty signal mask, default signal handling, no
// descriptor but its three standard streams, and the command's working
// directory. Both outputs are read while it runs. The run ends when the
// child has ended and both outputs have reached their end, whoever held them
// open: output that a background process writes after the child exited is
// part of the run. With a time limit (measured from the start) the run ends
// at the latest when it passes: a child still running then is killed
// (`timed_out`, ended by SIGKILL); a child that had ended while its output
// was still held open gives `output_held_open`. Without a limit the run
// waits for both ends of output however long that takes.
//
// When the run ends, every descendant of the child still alive (zombies do
// not count) is recorded in `left_behind` and killed, wherever it went: into
// a group or session of its own, or orphaned by a parent that exited. Each
// run has a supervisor process that starts the child and adopts its orphans
// for this; if this program dies, even by SIGKILL, the supervisor kills
// what the run left all the same. No process a run started outlives it: by
// the time run() returns, all of them have been killed and reaped.
//
// A stream whose reading fails reads empty; the run still succeeds.
// Throws std::invalid_argument for a command no program can be given (a NUL
// byte in the program, an argument or a variable, a variable name that is
// empty or holds '=', a negative time limit), and std::system_error when the
// program cannot be started (missing, not executable, a working directory
// that cannot be entered; the message names the program and the code is the
// errno) or the run cannot be waited for. Never touches this process's
// environment, working directory or signal handling; safe to call from many
// threads at once.
Finished run(const Command& command);

// Ends every run under way on any thread: the child's group and every
// descendant get SIGTERM, whatever is still alive a second later gets
// SIGKILL, and each run() returns soon after with `interrupted` set (and
// what was read until then). Every run started afterwards returns at once
// with `interrupted` set, starting nothing. For good: nothing undoes it.
// Meant for the program's interruption handling, called from a normal
// thread.
void interrupt_runs() noexcept;

}  // namespace process
