// Starts a run's child inside its job, with exactly three inherited handles.
#pragma once

#include <windows.h>

#include "job.windows.hpp"
#include "owned_handle.windows.hpp"
#include "process/command.hpp"

namespace process::detail {

struct StartedProcess {
  OwnedHandle process;
  DWORD id = 0;
};

// Starts the command's program with `output` and `errors` as its standard
// output and error, a standard input already at its end, the command's
// arguments, environment and working directory, in a process group of its
// own (so a console's Ctrl-C reaches the suite, not the child), and no other
// handle of this program. It is put into `job` before it runs its first
// instruction. Throws std::system_error naming the program when it cannot
// be started, std::invalid_argument for text that is not UTF-8, RunnerFault
// when the runner's own preparations fail.
StartedProcess spawn(const Command& command, HANDLE output, HANDLE errors, const Job& job);

}  // namespace process::detail
