#include <windows.h>

#include <array>

#include "environment.hpp"
#include "handoff/child_in_job.hpp"
#include "handoff/final_path.hpp"
#include "own_files.hpp"
#include "printable.hpp"
#include "process_identity.hpp"

namespace quib {
namespace {

// Reading attributes needs no data access, so such handles never clash with
// the share mode of the listener lock; leaving out FILE_SHARE_DELETE pins
// the directory: it cannot be renamed or removed while we hold it.
constexpr DWORD directory_access = FILE_READ_ATTRIBUTES | SYNCHRONIZE;
constexpr DWORD directory_sharing = FILE_SHARE_READ | FILE_SHARE_WRITE;
// A directory opens only with backup semantics; a link or junction is
// opened itself, never followed. Some file systems (Wine's over POSIX links)
// follow a link all the same, so the name's own attributes are checked too
// (is_link_at).
constexpr DWORD own_open_flags = FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT;

std::string cannot(std::string_view what, const std::filesystem::path& shown, DWORD error) {
  return std::string(what) + " " + printable(shown) + ": " + handoff::windows_error_text(error);
}

std::string refused_link(const std::filesystem::path& shown) {
  return printable(shown) + " is a symbolic link; quib follows no links under its product home";
}

// ERROR_STOPPED_ON_SYMLINK, which not every SDK names: the open stopped at a
// link (or junction) it was not to follow.
constexpr DWORD stopped_on_link = 681;

bool is_missing(DWORD error) { return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND; }

std::error_code windows_error(DWORD error) { return {static_cast<int>(error), std::system_category()}; }

// Where `name` in the open directory `parent` is ("." is `parent` itself).
std::optional<std::filesystem::path> child_path(handoff::NativeHandle parent, const char* name) {
  std::optional<std::filesystem::path> base = handoff::final_path_of(parent);
  if (!base || std::string_view(name) == ".") return base;
  return *base / path_from_utf8(name);
}

bool is_reparse_point(const std::filesystem::path& path) {
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

// Whether the open `handle` or the name `path` is a link or junction.
bool is_link_at(HANDLE handle, const std::filesystem::path& path) {
  BY_HANDLE_FILE_INFORMATION information{};
  if (::GetFileInformationByHandle(handle, &information) &&
      (information.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    return true;
  }
  return is_reparse_point(path);
}

std::optional<BY_HANDLE_FILE_INFORMATION> information_of(HANDLE handle) {
  BY_HANDLE_FILE_INFORMATION information{};
  if (!::GetFileInformationByHandle(handle, &information)) return std::nullopt;
  return information;
}

EntryKind kind_of(DWORD attributes) {
  if ((attributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE)) != 0) return EntryKind::other;
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return EntryKind::directory;
  return EntryKind::regular;
}

Done write_all(HANDLE file, std::string_view content, const std::filesystem::path& shown) {
  while (!content.empty()) {
    DWORD written = 0;
    const auto chunk = static_cast<DWORD>(std::min<std::size_t>(content.size(), 1 << 20));
    if (!::WriteFile(file, content.data(), chunk, &written, nullptr))
      return Reason{cannot("cannot write", shown, ::GetLastError())};
    content.remove_prefix(written);
  }
  return {};
}

}  // namespace

Result<handoff::UniqueHandle> open_product_home(const std::filesystem::path& path, Create create) {
  std::error_code create_error;
  if (create == Create::yes) std::filesystem::create_directories(path, create_error);
  // The user's choice of place: a link to it is followed.
  handoff::UniqueHandle home(::CreateFileW(path.c_str(), directory_access, directory_sharing, nullptr, OPEN_EXISTING,
                                           FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!home.valid()) {
    const DWORD error = ::GetLastError();
    // The reason it could not be made says more than "does not exist".
    if (is_missing(error) && create_error) {
      return Reason{"cannot create the product home " + printable(path) + ": " + create_error.message()};
    }
    return Reason{cannot("cannot open the product home", path, error), is_missing(error)};
  }
  const auto information = information_of(home.get());
  if (!information) return Reason{cannot("cannot open the product home", path, ::GetLastError())};
  if ((information->dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    return Reason{cannot("cannot open the product home", path, ERROR_DIRECTORY)};
  }
  return home;
}

Result<handoff::UniqueHandle> open_own_directory(handoff::NativeHandle parent, const char* name,
                                                 const std::filesystem::path& shown, Create create) {
  const std::optional<std::filesystem::path> path = child_path(parent, name);
  if (!path) return Reason{cannot("cannot open", shown, ::GetLastError())};
  if (create == Create::yes && !::CreateDirectoryW(path->c_str(), nullptr) &&
      ::GetLastError() != ERROR_ALREADY_EXISTS) {
    return Reason{cannot("cannot create", shown, ::GetLastError())};
  }
  handoff::UniqueHandle directory(::CreateFileW(path->c_str(), directory_access, directory_sharing, nullptr,
                                                OPEN_EXISTING, own_open_flags, nullptr));
  if (!directory.valid()) {
    const DWORD error = ::GetLastError();
    return Reason{cannot("cannot open", shown, error), is_missing(error)};
  }
  const auto information = information_of(directory.get());
  if (!information) return Reason{cannot("cannot open", shown, ::GetLastError())};
  if (is_link_at(directory.get(), *path)) return Reason{refused_link(shown)};
  if ((information->dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    return Reason{cannot("cannot open", shown, ERROR_DIRECTORY)};
  }
  return directory;
}

Done replace_own_file(handoff::NativeHandle directory, const char* name, const std::filesystem::path& shown,
                      std::string_view content) {
  const std::optional<std::filesystem::path> path = child_path(directory, name);
  if (!path) return Reason{cannot("cannot replace", shown, ::GetLastError())};
  // The rename would replace a link without following it; refusing it tells
  // the user that something was planted.
  if (is_reparse_point(*path)) return Reason{refused_link(shown)};
  // The process id keeps two writers from sharing one temporary file.
  const std::string temporary_name = std::string(name) + "." + std::to_string(current_process_id()) + ".tmp";
  const std::filesystem::path temporary = path->parent_path() / temporary_name;
  ::DeleteFileW(temporary.c_str());  // left by an earlier process with our id
  handoff::UniqueHandle file(::CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                           FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!file.valid()) return Reason{cannot("cannot create", shown.parent_path() / temporary_name, ::GetLastError())};
  Done done = write_all(file.get(), content, shown);
  // Closed here, and checked: a failed close can lose what was written.
  if (!::CloseHandle(file.release()) && done) done = Reason{cannot("cannot write", shown, ::GetLastError())};
  if (done && !::MoveFileExW(temporary.c_str(), path->c_str(), MOVEFILE_REPLACE_EXISTING)) {
    done = Reason{cannot("cannot replace", shown, ::GetLastError())};
  }
  if (!done) ::DeleteFileW(temporary.c_str());
  return done;
}

Done ensure_own_marker(handoff::NativeHandle directory, const char* name, const std::filesystem::path& shown) {
  const std::optional<std::filesystem::path> path = child_path(directory, name);
  if (!path) return Reason{cannot("cannot open", shown, ::GetLastError())};
  // Opened for reading: an existing file is never written to or truncated.
  handoff::UniqueHandle marker(::CreateFileW(path->c_str(), GENERIC_READ,
                                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                             OPEN_ALWAYS, own_open_flags, nullptr));
  if (!marker.valid()) {
    const DWORD error = ::GetLastError();
    if (is_reparse_point(*path)) return Reason{refused_link(shown)};
    return Reason{cannot("cannot open", shown, error)};
  }
  const auto information = information_of(marker.get());
  if (!information) return Reason{cannot("cannot inspect", shown, ::GetLastError())};
  if (is_link_at(marker.get(), *path)) return Reason{refused_link(shown)};
  if (kind_of(information->dwFileAttributes) != EntryKind::regular || ::GetFileType(marker.get()) != FILE_TYPE_DISK) {
    return Reason{printable(shown) + " is not a regular file"};
  }
  return {};
}

EntryKind own_entry_kind(handoff::NativeHandle directory, const char* name) {
  const std::optional<std::filesystem::path> path = child_path(directory, name);
  if (!path) return EntryKind::missing;
  // The attributes of a link are its own: it is not followed.
  const DWORD attributes = ::GetFileAttributesW(path->c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return EntryKind::missing;
  return kind_of(attributes);
}

Result<std::vector<DirectoryEntry>> own_directory_entries(handoff::NativeHandle parent, const char* name) {
  const std::optional<std::filesystem::path> path = child_path(parent, name);
  if (!path) return Reason{windows_error(::GetLastError()).message()};
  const handoff::UniqueHandle listing(
      ::CreateFileW(path->c_str(), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                    directory_sharing | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, own_open_flags, nullptr));
  if (!listing.valid()) return Reason{windows_error(::GetLastError()).message()};
  const auto information = information_of(listing.get());
  if (!information) return Reason{windows_error(::GetLastError()).message()};
  if (is_link_at(listing.get(), *path)) return Reason{windows_error(stopped_on_link).message()};
  if ((information->dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
    return Reason{windows_error(ERROR_DIRECTORY).message()};

  std::vector<DirectoryEntry> found;
  // Aligned for the records the system writes into it.
  alignas(LONGLONG) std::array<unsigned char, 64 * 1024> buffer{};
  FILE_INFO_BY_HANDLE_CLASS request = FileIdBothDirectoryRestartInfo;
  for (;;) {
    if (!::GetFileInformationByHandleEx(listing.get(), request, buffer.data(), static_cast<DWORD>(buffer.size()))) {
      const DWORD error = ::GetLastError();
      if (error == ERROR_NO_MORE_FILES) break;
      return Reason{windows_error(error).message()};
    }
    request = FileIdBothDirectoryInfo;
    for (std::size_t offset = 0;;) {
      const auto* record = reinterpret_cast<const FILE_ID_BOTH_DIR_INFO*>(buffer.data() + offset);
      const std::wstring entry_name(record->FileName, record->FileNameLength / sizeof(wchar_t));
      if (entry_name != L"." && entry_name != L"..") {
        const auto written = static_cast<std::uint64_t>(record->LastWriteTime.QuadPart);
        const std::u8string utf8 = std::filesystem::path(entry_name).u8string();
        found.push_back(
            {std::string(utf8.begin(), utf8.end()), kind_of(record->FileAttributes),
             FileIdentity{information->dwVolumeSerialNumber, static_cast<std::uint64_t>(record->FileId.QuadPart),
                          static_cast<std::int64_t>(written / 10'000'000),
                          static_cast<std::int64_t>(written % 10'000'000) * 100}});
      }
      if (record->NextEntryOffset == 0) break;
      offset += record->NextEntryOffset;
    }
  }
  return found;
}

std::error_code remove_own_file(handoff::NativeHandle directory, const char* name) {
  const std::optional<std::filesystem::path> path = child_path(directory, name);
  if (!path) return windows_error(::GetLastError());
  // A link in its place is removed itself, not what it points to.
  if (!::DeleteFileW(path->c_str()) && !is_missing(::GetLastError())) return windows_error(::GetLastError());
  return {};
}

std::optional<handoff::UniqueHandle> try_lock_own_directory(handoff::NativeHandle directory) {
  // A second handle with data access and no sharing at all: while it is
  // open nobody else gets one, and attribute-only handles still open.
  const std::optional<std::filesystem::path> path = handoff::final_path_of(directory);
  if (!path) return std::nullopt;
  handoff::UniqueHandle lock(::CreateFileW(path->c_str(), FILE_LIST_DIRECTORY | SYNCHRONIZE, 0, nullptr, OPEN_EXISTING,
                                           own_open_flags, nullptr));
  // Any failure counts as held by another: two listeners must never both
  // think they have it.
  if (!lock.valid()) return std::nullopt;
  return lock;
}

}  // namespace quib
