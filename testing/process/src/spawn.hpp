// Starts a command as a direct child with all three standard streams piped.
#pragma once

#include <sys/types.h>

#include "owned_fd.hpp"
#include "process/command.hpp"
#include "run_cgroup.hpp"

namespace process::detail {

struct StartedChild {
  pid_t pid = -1;       // leads a session, and so a process group, of its own
  OwnedFd pid_fd;       // readable once the child has ended; may be closed on old kernels
  OwnedFd stdout_read;  // non-blocking
  OwnedFd stderr_read;  // non-blocking
};

// The child starts in a new session without a controlling terminal, with an
// empty signal mask and default signal handling, no descriptor but 0, 1 and
// 2, its standard input already at its end, the command's environment as
// its environment and the command's working directory. Throws
// std::system_error naming the program when it cannot be started, and
// RunnerFault when the runner cannot prepare the start. With `group`, the
// child is born in it.
StartedChild spawn(const Command& command, const RunCgroup* group);

}  // namespace process::detail
