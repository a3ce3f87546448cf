// The one owner of a POSIX file descriptor in the tests and their fixtures
// (the runner and quib keep their own: product code links no test support).
#pragma once

#include <string_view>
#include <system_error>
#include <utility>

namespace support {

// Closes its descriptor when it goes away. Move-only; -1 owns nothing.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) noexcept : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) reset(std::exchange(other.fd_, -1));
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { reset(); }

  int get() const noexcept { return fd_; }
  bool is_open() const noexcept { return fd_ >= 0; }

  // Closes what it owns (not retried on EINTR: the descriptor is gone either
  // way) and takes `fd` instead.
  void reset(int fd = -1) noexcept;

  // Closes the descriptor and says how that went: the last write-back errors
  // of a file show here. Owns nothing afterwards.
  std::error_code close() noexcept;

 private:
  int fd_ = -1;
};

// Writes all of `bytes` to `fd`, retrying short writes and EINTR.
std::error_code write_all(int fd, std::string_view bytes);

}  // namespace support
