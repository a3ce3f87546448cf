// Close-on-exec pipes, so a child started on another thread never holds them.
#pragma once

#include "owned_fd.hpp"

namespace process::detail {

struct Pipe {
  OwnedFd read_end;
  OwnedFd write_end;
};

// Both ends are close-on-exec and numbered 3 or above, so that duplicating
// them onto a child's standard streams can never overwrite one another.
// Throws std::system_error when the system has no descriptors left.
Pipe make_pipe();

}  // namespace process::detail
