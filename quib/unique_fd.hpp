// Owner of one open file or directory (a descriptor on POSIX, a HANDLE on
// Windows), closed when the owner goes.
#pragma once

#include <utility>

#include "handoff/native_handle.hpp"

namespace quib {

class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(handoff::NativeHandle descriptor) : descriptor_(descriptor) {}
  ~UniqueFd() { reset(); }
  UniqueFd(UniqueFd&& other) noexcept : descriptor_(std::exchange(other.descriptor_, handoff::invalid_handle)) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) {
      reset();
      descriptor_ = std::exchange(other.descriptor_, handoff::invalid_handle);
    }
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;

  handoff::NativeHandle get() const { return descriptor_; }
  bool valid() const { return descriptor_ != handoff::invalid_handle; }
  // Gives up ownership, e.g. to fdopendir.
  handoff::NativeHandle release() { return std::exchange(descriptor_, handoff::invalid_handle); }
  void reset() {
    handoff::close_handle(descriptor_);
    descriptor_ = handoff::invalid_handle;
  }

 private:
  handoff::NativeHandle descriptor_ = handoff::invalid_handle;
};

}  // namespace quib
