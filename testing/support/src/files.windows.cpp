// Whole-file reads and writes with Windows calls.
#include <windows.h>

#include <system_error>

#include "support/files.hpp"
#include "support/unique_handle.windows.hpp"

namespace support {
namespace {

// The code belongs to the calling thread and later calls can replace it, so this must directly
// follow the failure.
std::error_code last_error() { return {static_cast<int>(::GetLastError()), std::system_category()}; }

std::error_code write_all(HANDLE file, std::string_view bytes) {
  while (!bytes.empty()) {
    // WriteFile counts in a DWORD, which cannot hold every size_t, so large content goes out in
    // pieces of at most 1 GiB: 2.5 GiB takes chunks of 1, 1 and 0.5 GiB.
    const DWORD chunk = bytes.size() > (1u << 30) ? (1u << 30) : static_cast<DWORD>(bytes.size());
    DWORD written = 0;
    if (!::WriteFile(file, bytes.data(), chunk, &written, nullptr)) return last_error();
    // Advances by what was really written, not by `chunk`, so a short write continues where it
    // stopped.
    bytes.remove_prefix(written);
  }
  return {};
}

// Lets others read, write, rename or delete the file while it is open here; a narrower mode would
// make their opens fail with a sharing violation.
constexpr DWORD share_all = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

}  // namespace

// CREATE_ALWAYS empties an existing file at open, so a failure while writing leaves neither the
// old content nor all of the new.
void write_file(const std::filesystem::path& path, std::string_view bytes) {
  const UniqueHandle file{
      ::CreateFileW(path.c_str(), GENERIC_WRITE, share_all, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr)};
  if (!file.is_open()) {
    throw std::filesystem::filesystem_error("cannot create file", path, last_error());
  }
  if (std::error_code error = write_all(file.get(), bytes)) {
    throw std::filesystem::filesystem_error("cannot write file", path, error);
  }
}

// The permissions are ignored here: without security attributes the file gets the default security
// descriptor. Share mode 0 keeps others from opening it until the handle is closed.
void create_new_file(const std::filesystem::path& path, std::string_view bytes, std::filesystem::perms) {
  // CREATE_NEW fails on any name that exists, a link or junction included.
  const UniqueHandle file{::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                        FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr)};
  if (!file.is_open()) throw std::filesystem::filesystem_error("cannot create file", path, last_error());
  if (std::error_code error = write_all(file.get(), bytes)) {
    throw std::filesystem::filesystem_error("cannot write file", path, error);
  }
}

std::string read_file(const std::filesystem::path& path) {
  const UniqueHandle file{
      ::CreateFileW(path.c_str(), GENERIC_READ, share_all, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)};
  if (!file.is_open()) throw std::filesystem::filesystem_error("cannot open file", path, last_error());
  std::string bytes;
  char buffer[1 << 16];
  for (;;) {
    DWORD got = 0;
    // The end of the file is a successful read of 0 bytes, so failure has to be tested before the
    // count.
    if (!::ReadFile(file.get(), buffer, sizeof buffer, &got, nullptr)) {
      throw std::filesystem::filesystem_error("cannot read file", path, last_error());
    }
    if (got == 0) return bytes;
    bytes.append(buffer, got);
  }
}

bool path_exists(const std::filesystem::path& path) {
  std::error_code error;
  // A path that cannot be examined sets `error` instead of throwing and counts as absent.
  return std::filesystem::exists(path, error) && !error;
}

}  // namespace support
