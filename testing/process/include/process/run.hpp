// Runs a command to its end with all three streams piped, and leaves no
// process of it behind.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "process/command.hpp"

namespace process {

// A list of left processes, and each command line in it, stays this short
// however many a run leaves and however long their arguments are.
inline constexpr std::size_t max_listed_left_processes = 16;
inline constexpr std::size_t max_left_command_line_bytes = 512;

// A process a run started that was still alive when the run ended (and was
// then killed).
struct LeftProcess {
  std::int64_t pid = 0;
  // Its arguments joined by spaces (its name in brackets when it shows
  // none), cut to max_left_command_line_bytes with "..." at the end.
  std::string command_line;
  bool held_output = false;  // it still held the run's standard output or error
};

struct Finished {
  std::optional<std::int32_t> exit_code;  // absent when a signal ended the child
  std::optional<int> signal;              // the signal that ended it, if one did
  bool timed_out = false;                 // the child was still running at the limit and was killed
  bool output_held_open = false;          // the child ended, but its output was still open at the limit
  bool interrupted = false;               // ended early by interrupt_runs(), or never started after it
  bool stdout_capped = false;             // standard output passed the command's cap: the run was ended there
  bool stderr_capped = false;             // the same for standard error
  // Processes of the run other than the child still alive when it ended,
  // since killed: the first max_listed_left_processes found, holders of the
  // output first.
  std::vector<LeftProcess> left_behind;
  std::size_t left_behind_count = 0;  // all of them, listed or not
  std::string stdout_bytes;           // at most the command's output cap
  std::string stderr_bytes;
};

// The runner's own machinery failed (no descriptor or memory left, a wait
// that failed): no fault of the child, and never reported as one.
class RunnerFault : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Runs a command to its end and gives everything the child and its
// descendants wrote.
//
// The child is a direct child of this process, started in a session (and so
// a process group) of its own without a controlling terminal, with its
// standard input already at its end, an empty signal mask, default signal
// handling, no descriptor but its three standard streams, the command's
// environment (passed as the environment, never on a command line) and
// working directory. Both outputs are read while it runs. The run ends when
// the child has ended and both outputs have reached their end, whoever held
// them open: output that a background process writes after the child exited
// is part of the run. With a time limit (measured from the start) the run
// ends at the latest when it passes: a child still running then is killed
// (`timed_out`, ended by SIGKILL); a child that had ended while its output
// was still held open gives `output_held_open`, and the processes holding
// it are listed with `held_output`. A stream that passes the command's
// output cap ends the run at once (`stdout_capped` / `stderr_capped`); what
// was kept is the first `output_cap` bytes.
//
// When the run ends, every process it started that is still alive is
// recorded in `left_behind` and killed, wherever it went: into a group or
// session of its own, orphaned by a parent that exited, stopped, or with
// only some threads left. No process a run started outlives it: when run()
// returns, all of them have been killed and reaped (the README says how
// each platform makes sure, and what holds when this program itself dies).
//
// A stream whose reading fails reads empty; the run still succeeds.
// Throws std::invalid_argument for a command no program can be given (a NUL
// byte in the program, an argument or a variable, a variable name that is
// empty or holds '=', a negative time limit, an output cap of 0),
// std::system_error when the program cannot be started (missing, not
// executable, a working directory that cannot be entered; the message names
// the program and the code is the platform's error), and RunnerFault when
// the runner itself fails. Never touches this process's environment,
// working directory or signal handling; safe to call from many threads at
// once.
Finished run(const Command& command);

// Ends every run under way on any thread: the child and every process of
// the run get a request to stop (SIGTERM and SIGCONT), whatever is still
// alive a second later is killed, and each run() returns soon after with
// `interrupted` set (and what was read until then). Every run started
// afterwards returns at once with `interrupted` set, starting nothing. For
// good: nothing undoes it. Meant for the program's interruption handling,
// called from a normal thread.
void interrupt_runs() noexcept;

}  // namespace process
