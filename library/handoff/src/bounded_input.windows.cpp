#include <windows.h>

#include "handoff/bounded_input.hpp"
#include "handoff/final_path.hpp"

namespace handoff {
namespace {

std::error_code windows_error(DWORD error) { return {static_cast<int>(error), std::system_category()}; }

ReadError open_failure(DWORD error) {
  if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND)
    return {ReadFailure::missing, windows_error(error)};
  return {ReadFailure::unreadable, windows_error(error)};
}

bool is_reparse_point(const std::filesystem::path& path) {
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

class OwnedHandle {
 public:
  explicit OwnedHandle(HANDLE handle) : handle_(handle) {}
  ~OwnedHandle() { close_handle(handle_); }
  OwnedHandle(const OwnedHandle&) = delete;
  OwnedHandle& operator=(const OwnedHandle&) = delete;
  HANDLE get() const { return handle_; }

 private:
  HANDLE handle_;
};

}  // namespace

void close_handle(NativeHandle handle) noexcept {
  if (handle != invalid_handle && handle != nullptr) ::CloseHandle(handle);
}

std::variant<std::string, ReadError> read_regular_file(NativeHandle directory, const std::filesystem::path& name,
                                                       Links links, std::size_t limit) {
  // The directory handle pins the directory (it is opened without
  // FILE_SHARE_DELETE, so it cannot be renamed or replaced); its own path,
  // read back from the handle, names where `name` is.
  std::filesystem::path file = name;
  if (directory != invalid_handle && directory != nullptr) {
    const std::optional<std::filesystem::path> base = final_path_of(directory);
    if (!base) return ReadError{ReadFailure::unreadable, windows_error(::GetLastError())};
    file = *base / name;
  }
  // Backup semantics let a directory open, so that it is told apart; the
  // reparse-point flag opens a link or junction itself instead of its target.
  DWORD flags = FILE_FLAG_BACKUP_SEMANTICS;
  if (links == Links::refuse) flags |= FILE_FLAG_OPEN_REPARSE_POINT;
  const OwnedHandle handle(::CreateFileW(file.c_str(), GENERIC_READ,
                                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                         flags, nullptr));
  if (handle.get() == INVALID_HANDLE_VALUE) return open_failure(::GetLastError());

  BY_HANDLE_FILE_INFORMATION information{};
  if (!::GetFileInformationByHandle(handle.get(), &information)) {
    return ReadError{ReadFailure::unreadable, windows_error(::GetLastError())};
  }
  // The name's own attributes too: some file systems (Wine's over POSIX
  // links) follow a link even when asked to open it itself.
  if (links == Links::refuse &&
      ((information.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 || is_reparse_point(file))) {
    return ReadError{ReadFailure::symlink, {}};
  }
  if ((information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 || ::GetFileType(handle.get()) != FILE_TYPE_DISK) {
    return ReadError{ReadFailure::not_regular, {}};
  }
  const std::uint64_t size = (std::uint64_t{information.nFileSizeHigh} << 32) | information.nFileSizeLow;
  if (size > limit) return ReadError{ReadFailure::too_large, {}};

  // The size may change while we read; the bound holds whatever it becomes.
  std::string content;
  content.reserve(static_cast<std::size_t>(size));
  char buffer[8192];
  for (;;) {
    DWORD count = 0;
    if (!::ReadFile(handle.get(), buffer, sizeof buffer, &count, nullptr)) {
      return ReadError{ReadFailure::unreadable, windows_error(::GetLastError())};
    }
    if (count == 0) break;
    if (content.size() + count > limit) return ReadError{ReadFailure::too_large, {}};
    content.append(buffer, count);
  }
  return content;
}

std::variant<std::string, ReadError> read_regular_file(const std::filesystem::path& file, Links links,
                                                       std::size_t limit) {
  return read_regular_file(invalid_handle, file, links, limit);
}

}  // namespace handoff
