// Owner of one open file, directory or process (a descriptor on POSIX, a
// HANDLE on Windows), closed when the owner goes: the one owner of handles in
// the library and in quib.
#pragma once

#include <utility>

#include "handoff/native_handle.hpp"

namespace handoff {

class UniqueHandle {
 public:
  UniqueHandle() = default;
  explicit UniqueHandle(NativeHandle descriptor) : descriptor_(descriptor) {}
  ~UniqueHandle() { reset(); }
  UniqueHandle(UniqueHandle&& other) noexcept : descriptor_(std::exchange(other.descriptor_, invalid_handle)) {}
  UniqueHandle& operator=(UniqueHandle&& other) noexcept {
    if (this != &other) {
      reset();
      descriptor_ = std::exchange(other.descriptor_, invalid_handle);
    }
    return *this;
  }
  UniqueHandle(const UniqueHandle&) = delete;
  UniqueHandle& operator=(const UniqueHandle&) = delete;

  NativeHandle get() const { return descriptor_; }
  bool valid() const { return descriptor_ != invalid_handle; }
  // Gives up ownership, e.g. to fdopendir.
  NativeHandle release() { return std::exchange(descriptor_, invalid_handle); }
  void reset() {
    close_handle(descriptor_);
    descriptor_ = invalid_handle;
  }

 private:
  NativeHandle descriptor_ = invalid_handle;
};

}  // namespace handoff
