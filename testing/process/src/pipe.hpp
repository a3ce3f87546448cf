// Close-on-exec pipes, so a child started on another thread never holds them.
#pragma once

#include "owned_fd.hpp"

namespace process::detail {

struct Pipe {
  OwnedFd read_end;
  OwnedFd write_end;
};

// Both ends are close-on-exec and numbered above every descriptor a
// supervisor is started with (0 to 4), so that duplicating them onto those
// can never overwrite one another. Throws std::system_error when the system
// has no descriptors left.
Pipe make_pipe();
// The same, as a connected pair of stream sockets: writing to one whose
// reader is gone fails with EPIPE under MSG_NOSIGNAL instead of raising
// SIGPIPE.
Pipe make_socket_pipe();

}  // namespace process::detail
