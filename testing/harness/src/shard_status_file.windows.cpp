// Touching TEST_SHARD_STATUS_FILE with Windows calls.
#include <windows.h>

#include <filesystem>
#include <string>

#include "sharding.hpp"

namespace harness {

std::optional<UsageError> touch_shard_status_file(const Variables& variables) {
  const auto found = variables.find("TEST_SHARD_STATUS_FILE");
  if (found == variables.end()) return std::nullopt;
  // The path is converted to the native wide form for the call, while the message below keeps the
  // text as it was given.
  const std::string& path = found->second;
  // The variable's text is UTF-8, as every text of the harness.
  const std::filesystem::path native(std::u8string(reinterpret_cast<const char8_t*>(path.data()), path.size()));
  // OPEN_ALWAYS creates a missing file and opens an existing one without emptying it.
  // FILE_WRITE_ATTRIBUTES is the access SetFileTime needs, and the sharing flags let other
  // processes keep the file open meanwhile.
  const HANDLE file =
      ::CreateFileW(native.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  FILETIME now{};
  ::GetSystemTimeAsFileTime(&now);
  // The null leaves the creation time alone; only the access and write times become now.
  if (file == INVALID_HANDLE_VALUE || !::SetFileTime(file, nullptr, &now, &now)) {
    // Read before CloseHandle, which may replace it.
    const DWORD error = ::GetLastError();
    if (file != INVALID_HANDLE_VALUE) ::CloseHandle(file);
    return UsageError{"cannot touch TEST_SHARD_STATUS_FILE '" + path + "': Windows error " + std::to_string(error)};
  }
  ::CloseHandle(file);
  return std::nullopt;
}

}  // namespace harness
