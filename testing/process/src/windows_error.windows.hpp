// Windows error codes as the std::system_error a run throws.
#pragma once

#include <windows.h>

#include <string>
#include <system_error>

namespace process::detail {

// Windows error codes with the system's own messages.
const std::error_category& windows_category() noexcept;

// The errors a start fails with most (no such file, no access, not a
// program) as their generic errno codes, so they read as they do on POSIX;
// any other in windows_category().
std::error_code windows_error_code(DWORD code) noexcept;

// The runner's own machinery (pipes, jobs, waits) failed: RunnerFault with
// `what` and GetLastError()'s message.
[[noreturn]] void runner_fault(const std::string& what);

}  // namespace process::detail
