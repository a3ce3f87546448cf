// Runs a command to its end with all three streams piped.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "process/command.hpp"

namespace process {

struct Finished {
  std::optional<std::int32_t> exit_code;  // absent when a signal ended the child
  std::optional<int> signal;              // the signal that ended it, if one did
  bool timed_out = false;                 // killed because the time limit passed
  std::string stdout_bytes;
  std::string stderr_bytes;
};

// Starts the command in a process group of its own, closes its standard
// input at once, reads both outputs to their end while it runs and waits for
// it. With a time limit, the whole group is killed when the limit passes and
// the call returns by then plus a short grace, with what was read so far.
// Throws std::system_error when the program cannot be started (missing, not
// executable) or waited for. Never touches this process's environment or
// working directory; safe to call from many threads at once.
Finished run(const Command& command);

}  // namespace process
