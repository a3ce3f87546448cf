// The platform's handle to an open file or directory: a descriptor on POSIX,
// a HANDLE on Windows. Files that take one sit in *.posix.cpp and
// *.windows.cpp pairs.
#pragma once

namespace handoff {

#ifdef _WIN32
using NativeHandle = void*;
inline const NativeHandle invalid_handle = reinterpret_cast<void*>(-1);  // INVALID_HANDLE_VALUE
#else
using NativeHandle = int;
inline constexpr NativeHandle invalid_handle = -1;
#endif

// Closes `handle` unless it is `invalid_handle`.
void close_handle(NativeHandle handle) noexcept;

}  // namespace handoff
