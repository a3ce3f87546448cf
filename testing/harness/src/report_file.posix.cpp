/*
 * Supplies the POSIX system calls behind report files and the standard descriptors. open_regular
 * returns an open descriptor that the caller must close, or a problem text; the other detail
 * functions work on such a descriptor and leave the reason for a failure in errno.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "report_file.hpp"
#include "report_file_descriptor.hpp"

namespace harness {
namespace {

std::string describe_kind(mode_t mode) {
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISDIR(mode)) return "a directory";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISSOCK(mode)) return "a socket";
  return "not a regular file";
}

}  // namespace

namespace detail {

std::variant<int, UsageError> open_regular(std::string_view variable, const std::string& path, std::string_view verb) {
  const std::string named = std::string(variable) + " '" + path + "'";
  // O_NONBLOCK: a FIFO without a reader must not hold the run up. Its
  // opening fails at once (ENXIO) or succeeds and is refused below.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
  // A failed open may be due to the kind of file, such as a FIFO without a reader, so the path is
  // looked at to give the clearer message. errno is saved before stat can change it.
  if (fd < 0) {
    const int error = errno;
    struct stat status {};
    if (::stat(path.c_str(), &status) == 0 && !S_ISREG(status.st_mode)) {
      return UsageError{named + " must be a regular file, it is " + describe_kind(status.st_mode)};
    }
    return UsageError{"cannot " + std::string(verb) + " " + named + ": " + std::strerror(error)};
  }
  struct stat status {};
  // Checks the opened descriptor rather than the path, which could name another file by now.
  if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
    const mode_t mode = status.st_mode;
    ::close(fd);
    return UsageError{named + " must be a regular file, it is " + describe_kind(mode)};
  }
  // Only the opening had to be non-blocking; later writes use normal blocking mode.
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  return fd;
}

std::streamsize write_some(int fd, const char* data, std::streamsize size) {
  for (;;) {
    const ssize_t written = ::write(fd, data, static_cast<std::size_t>(size));
    // A signal that arrives before any byte is written only causes another try.
    if (written >= 0 || errno != EINTR) return written;
  }
}

void write_bytes_unchanged(int) {}

bool empty_file(int fd) { return ::ftruncate(fd, 0) == 0; }

// Null times set both timestamps to the current time.
bool touch_file(int fd) { return ::futimens(fd, nullptr) == 0; }

void close_file(int fd) { ::close(fd); }

}  // namespace detail

void occupy_closed_standard_descriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // open returns the lowest free descriptor, so going upwards it normally lands on `fd` itself,
    // and the copy below is needed only when it does not.
    const int opened = ::open("/dev/null", O_RDONLY);
    if (opened >= 0 && opened != fd) {
      ::dup2(opened, fd);
      ::close(opened);
    }
  }
}

}  // namespace harness
