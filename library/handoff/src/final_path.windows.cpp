/*
 * Asks Windows for the path behind an open handle, growing the buffer as needed, and shortens the
 * extended-length form when the result fits the classic limit.
 */
#include <windows.h>

#include <string>

#include "handoff/final_path.hpp"

namespace handoff {

std::optional<std::filesystem::path> final_path_of(NativeHandle handle) {
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = ::GetFinalPathNameByHandleW(handle, buffer.data(), static_cast<DWORD>(buffer.size()),
                                                     FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (length == 0) return std::nullopt;
    // A length below the size is success and excludes the terminator; otherwise it is the size
    // needed, terminator included.
    if (length < buffer.size()) {
      buffer.resize(length);
      break;
    }
    buffer.resize(length + 1);
  }
  // "\\?\C:\x" is "C:\x" and "\\?\UNC\server\share" is "\\server\share"
  // unless the path is too long for the short forms.
  constexpr std::wstring_view unc_prefix = L"\\\\?\\UNC\\";
  constexpr std::wstring_view local_prefix = L"\\\\?\\";
  if (buffer.size() < MAX_PATH) {
    // Tested first, since the local prefix also matches these paths.
    if (buffer.starts_with(unc_prefix)) return std::filesystem::path(L"\\\\" + buffer.substr(unc_prefix.size()));
    if (buffer.starts_with(local_prefix)) return std::filesystem::path(buffer.substr(local_prefix.size()));
  }
  return std::filesystem::path(buffer);
}

}  // namespace handoff
