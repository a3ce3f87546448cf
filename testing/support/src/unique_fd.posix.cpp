/*
 * Closes descriptors, with or without reporting the result, and writes whole buffers to them.
 */
#include "support/unique_fd.hpp"

#include <unistd.h>

#include <cerrno>

namespace support {

void UniqueFd::reset(int fd) noexcept {
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
}

std::error_code UniqueFd::close() noexcept {
  if (fd_ < 0) return {};
  // Ownership ends before the result is known, so the destructor cannot close a number that has
  // since been reused.
  if (::close(std::exchange(fd_, -1)) != 0) return {errno, std::generic_category()};
  return {};
}

std::error_code write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return {errno, std::generic_category()};
    }
    // After a short write only the rest is sent: 4 of 10 bytes written leaves 6.
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return {};
}

}  // namespace support
