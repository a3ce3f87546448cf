// Starts a command, through its supervisor, with all three standard streams
// piped.
#pragma once

#include "owned_fd.hpp"
#include "process/command.hpp"
#include "supervised_child.hpp"

namespace process::detail {

struct StartedChild {
  SupervisedChild child;
  OwnedFd stdout_read;  // non-blocking
  OwnedFd stderr_read;  // non-blocking
};

// The child leads a new process group, starts with an empty signal mask and
// default signal handling, and finds its standard input already at its end.
// Throws std::system_error naming the program when it cannot be started.
StartedChild spawn(const Command& command);

}  // namespace process::detail
