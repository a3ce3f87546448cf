// Owns one Windows handle and closes it.
#pragma once

#include <windows.h>

#include <utility>

namespace process::detail {

// Move-only, so a handle has one owner to close it; null means nothing is owned.
class OwnedHandle {
 public:
  OwnedHandle() = default;
  // Some Windows calls report failure as INVALID_HANDLE_VALUE, others as null; folding both into
  // null lets one bool test catch either.
  explicit OwnedHandle(HANDLE handle) : handle_(handle == INVALID_HANDLE_VALUE ? nullptr : handle) {}
  OwnedHandle(OwnedHandle&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
  OwnedHandle& operator=(OwnedHandle&& other) noexcept {
    // Without this check, a move onto itself would close the handle it should keep.
    if (this != &other) {
      reset();
      handle_ = std::exchange(other.handle_, nullptr);
    }
    return *this;
  }
  OwnedHandle(const OwnedHandle&) = delete;
  OwnedHandle& operator=(const OwnedHandle&) = delete;
  ~OwnedHandle() { reset(); }

  HANDLE get() const noexcept { return handle_; }
  explicit operator bool() const noexcept { return handle_ != nullptr; }
  void reset() noexcept {
    if (handle_ != nullptr) ::CloseHandle(handle_);
    handle_ = nullptr;
  }

 private:
  HANDLE handle_ = nullptr;
};

}  // namespace process::detail
