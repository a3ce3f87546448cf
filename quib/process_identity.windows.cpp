#include <windows.h>

#include "handoff/unique_handle.hpp"
#include "process_identity.hpp"

namespace quib {
namespace {

// Null when the process cannot be opened (GetLastError says why).
handoff::UniqueHandle open_process(ProcessId pid) {
  return handoff::UniqueHandle(
      ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE, FALSE, static_cast<DWORD>(pid)));
}

}  // namespace

ProcessId current_process_id() { return ::GetCurrentProcessId(); }

ProcessId max_process_id() { return MAXDWORD; }

bool process_exists(ProcessId pid) {
  if (pid <= 0 || pid > max_process_id()) return false;
  const handoff::UniqueHandle process = open_process(pid);
  // One we may not look at still runs.
  if (process.get() == nullptr) return ::GetLastError() == ERROR_ACCESS_DENIED;
  // A handle to an ended process stays valid while anyone holds one.
  return ::WaitForSingleObject(process.get(), 0) == WAIT_TIMEOUT;
}

std::optional<std::uint64_t> process_start_time(ProcessId pid) {
  if (pid <= 0 || pid > max_process_id()) return std::nullopt;
  const handoff::UniqueHandle process = open_process(pid);
  if (process.get() == nullptr) return std::nullopt;
  FILETIME created{};
  FILETIME exited{};
  FILETIME kernel{};
  FILETIME user{};
  if (!::GetProcessTimes(process.get(), &created, &exited, &kernel, &user)) return std::nullopt;
  return (std::uint64_t{created.dwHighDateTime} << 32) | created.dwLowDateTime;
}

}  // namespace quib
