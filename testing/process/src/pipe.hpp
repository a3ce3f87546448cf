// Close-on-exec pipes, so a child started on another thread never holds them.
#pragma once

#include "owned_fd.hpp"

namespace process::detail {

struct Pipe {
  OwnedFd read_end;
  OwnedFd write_end;
};

// Both ends are close-on-exec and numbered above the standard streams, so
// that duplicating them onto 0, 1 and 2 in a child can never overwrite one
// another. Throws RunnerFault when the system has no descriptors left.
Pipe make_pipe();

}  // namespace process::detail
