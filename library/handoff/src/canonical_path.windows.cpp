#include <windows.h>

#include "canonical_path.hpp"
#include "handoff/final_path.hpp"
#include "handoff/unique_handle.hpp"

namespace handoff {

std::optional<std::filesystem::path> canonical_path(const std::filesystem::path& path) {
  // No access asked for: only the name is read back. Links and junctions are
  // followed, as resolution should.
  const UniqueHandle handle(::CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                          nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!handle.valid()) return std::nullopt;
  return final_path_of(handle.get());
}

}  // namespace handoff
