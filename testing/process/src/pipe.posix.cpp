#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "pipe.hpp"
#include "process/run.hpp"

namespace process::detail {
namespace {

constexpr int first_free_descriptor = 3;

[[noreturn]] void fault(const char* what) { throw RunnerFault(std::string(what) + ": " + std::strerror(errno)); }

// A process started with a standard stream closed gets descriptors numbered
// low; move them up so the child's dup2 onto 0, 1 and 2 stays correct.
OwnedFd above_standard_streams(OwnedFd fd) {
  if (fd.get() >= first_free_descriptor) return fd;
  const int moved = ::fcntl(fd.get(), F_DUPFD_CLOEXEC, first_free_descriptor);
  if (moved < 0) fault("the runner cannot move a pipe descriptor");
  return OwnedFd(moved);
}

}  // namespace

Pipe make_pipe() {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) fault("the runner cannot create a pipe");
  OwnedFd read_end(ends[0]);
  OwnedFd write_end(ends[1]);
  write_end = above_standard_streams(std::move(write_end));
  read_end = above_standard_streams(std::move(read_end));
  return Pipe{std::move(read_end), std::move(write_end)};
}

}  // namespace process::detail
