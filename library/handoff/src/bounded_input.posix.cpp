/*
 * Reads a file through one descriptor, so the type and size checks apply to the very file whose
 * bytes are then read, even if its name is replaced meanwhile. Failures come back as ReadError
 * values, and the descriptor is closed on every return path. The overload without a directory goes
 * through the same code.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "handoff/bounded_input.hpp"

namespace handoff {
namespace {

std::error_code last_error() { return {errno, std::generic_category()}; }

// Not copyable, since two owners would close the same number twice; a negative value, from a
// failed open, is left alone.
class Descriptor {
 public:
  explicit Descriptor(int descriptor) : descriptor_(descriptor) {}
  ~Descriptor() {
    if (descriptor_ >= 0) ::close(descriptor_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return descriptor_; }

 private:
  int descriptor_;
};

ReadError open_failure(int directory, const char* name) {
  // Saved first, because the fstatat below can overwrite errno.
  const std::error_code error = last_error();
  if (error == std::errc::no_such_file_or_directory) return {ReadFailure::missing, error};
  // O_NOFOLLOW reports a link as ELOOP; a device that refuses non-blocking
  // opens (or a socket) as ENXIO.
  struct stat status {};
  // A loop in an earlier path component gives the same error, so the last component must itself
  // prove to be a link.
  if (error == std::errc::too_many_symbolic_link_levels &&
      ::fstatat(directory, name, &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(status.st_mode)) {
    return {ReadFailure::symlink, error};
  }
  if (error == std::errc::no_such_device_or_address) return {ReadFailure::not_regular, error};
  return {ReadFailure::unreadable, error};
}

}  // namespace

void close_handle(NativeHandle handle) noexcept {
  if (handle != invalid_handle) ::close(handle);
}

std::variant<std::string, ReadError> read_regular_file(NativeHandle directory, const std::filesystem::path& name,
                                                       Links links, std::size_t limit) {
  // Without O_NONBLOCK, opening a FIFO that has no writer would wait for one, before its type
  // could be checked.
  int flags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
  if (links == Links::refuse) flags |= O_NOFOLLOW;
  const Descriptor file(::openat(directory, name.c_str(), flags));
  if (file.get() < 0) return open_failure(directory, name.c_str());

  struct stat status {};
  if (::fstat(file.get(), &status) != 0) return ReadError{ReadFailure::unreadable, last_error()};
  if (!S_ISREG(status.st_mode)) return ReadError{ReadFailure::not_regular, {}};
  if (status.st_size < 0 || static_cast<std::size_t>(status.st_size) > limit) {
    return ReadError{ReadFailure::too_large, {}};
  }

  // The size may change while we read; the bound holds whatever it becomes.
  std::string content;
  content.reserve(static_cast<std::size_t>(status.st_size));
  char buffer[8192];
  for (;;) {
    const ssize_t count = ::read(file.get(), buffer, sizeof buffer);
    if (count == 0) break;
    if (count < 0) {
      // A signal interrupted the read before any bytes arrived, so retrying loses nothing.
      if (errno == EINTR) continue;
      return ReadError{ReadFailure::unreadable, last_error()};
    }
    // Exactly `limit` bytes pass: with a limit of 10, a file that grew from 8 to 11 bytes after
    // the size check fails here.
    if (content.size() + static_cast<std::size_t>(count) > limit) return ReadError{ReadFailure::too_large, {}};
    content.append(buffer, static_cast<std::size_t>(count));
  }
  return content;
}

std::variant<std::string, ReadError> read_regular_file(const std::filesystem::path& file, Links links,
                                                       std::size_t limit) {
  return read_regular_file(AT_FDCWD, file, links, limit);
}

}  // namespace handoff
