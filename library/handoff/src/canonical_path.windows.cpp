#include <windows.h>

#include "canonical_path.hpp"
#include "handoff/final_path.hpp"

namespace handoff {

std::optional<std::filesystem::path> canonical_path(const std::filesystem::path& path) {
  // No access asked for: only the name is read back. Links and junctions are
  // followed, as resolution should.
  const HANDLE handle = ::CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return std::nullopt;
  std::optional<std::filesystem::path> canonical = final_path_of(handle);
  ::CloseHandle(handle);
  return canonical;
}

}  // namespace handoff
