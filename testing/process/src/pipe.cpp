/*
 * Makes two kinds of close-on-exec channel, a one-way pipe and a Unix stream socket pair. Both
 * pass their raw descriptors through the same step, which renumbers any low enough to collide with
 * the supervisor's. A failing system call is thrown as std::system_error.
 */
#include "pipe.hpp"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "supervisor_protocol.hpp"

namespace process::detail {
namespace {

constexpr int first_free_descriptor = protocol::control_descriptor + 1;

// A process started with a standard stream closed gets descriptors numbered
// low; move them up so the supervisor's dup2 onto 0 to 4 stays correct.
OwnedFd above_supervisor_descriptors(OwnedFd fd) {
  if (fd.get() >= first_free_descriptor) return fd;
  const int moved = ::fcntl(fd.get(), F_DUPFD_CLOEXEC, first_free_descriptor);
  if (moved < 0) throw std::system_error(errno, std::generic_category(), "cannot move a pipe descriptor");
  // The low-numbered original is closed when `fd` is destroyed, leaving just the copy.
  return OwnedFd(moved);
}

Pipe moved_up(int ends[2]) {
  // Both ends get an owner before either is moved, so a throw while moving one still closes both.
  OwnedFd read_end(ends[0]);
  OwnedFd write_end(ends[1]);
  write_end = above_supervisor_descriptors(std::move(write_end));
  read_end = above_supervisor_descriptors(std::move(read_end));
  return Pipe{std::move(read_end), std::move(write_end)};
}

}  // namespace

Pipe make_pipe() {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) throw std::system_error(errno, std::generic_category(), "cannot create a pipe");
  return moved_up(ends);
}

Pipe make_socket_pipe() {
  int ends[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
    throw std::system_error(errno, std::generic_category(), "cannot create a socket pair");
  }
  return moved_up(ends);
}

}  // namespace process::detail
