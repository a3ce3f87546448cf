// Quib's own files and directories under the product home. Anyone may have
// put something in their place, so they are made and opened relative to an
// open directory and never through a symbolic link (on Windows, any reparse
// point: links and junctions): nothing outside the product home is read, made
// or changed through a planted link. On Windows an open directory is pinned
// (it cannot be renamed or removed while open) and names what is in it by the
// path read back from its handle.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <variant>
#include <vector>

#include "unique_fd.hpp"

namespace quib {

enum class Create { no, yes };

struct OpenProblem {
  bool missing = false;  // nothing there (only reported when not asked to create)
  std::string message;   // for the user: the path and the reason
};

// A directory descriptor or why there is none.
using DirectoryOrProblem = std::variant<UniqueFd, OpenProblem>;

// The product home itself, made with its parents if missing. It is the
// user's choice of place, so a link to it is followed.
DirectoryOrProblem open_product_home(const std::filesystem::path& path, Create create);

// `name` in `parent` (shown to the user as `shown`), made first if asked. A
// symbolic link or anything but a directory is refused.
DirectoryOrProblem open_own_directory(handoff::NativeHandle parent, const char* name,
                                      const std::filesystem::path& shown, Create create);

// Replaces `name` in `directory` with `content` so that readers see the old
// bytes or the new ones: a temporary file next to it, then a rename. A
// symbolic link in its place is refused. Returns the problem, if any.
std::optional<std::string> replace_own_file(handoff::NativeHandle directory, const char* name,
                                            const std::filesystem::path& shown, std::string_view content);

// Makes sure `name` in `directory` is a regular file, creating it empty; an
// existing one is left as it is. A link or anything else is refused.
std::optional<std::string> ensure_own_marker(handoff::NativeHandle directory, const char* name,
                                             const std::filesystem::path& shown);

// What a name in an own directory is, links not followed.
enum class EntryKind { missing, directory, regular, other };  // other: a link, FIFO, device, ...
EntryKind own_entry_kind(handoff::NativeHandle directory, const char* name);

// Which file a name stood for when it was looked at.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t file = 0;
  std::int64_t modified_seconds = 0;
  std::int64_t modified_nanoseconds = 0;
  bool operator==(const FileIdentity&) const = default;
};

struct DirectoryEntry {
  std::string name;
  EntryKind kind = EntryKind::other;
  FileIdentity identity;
};

// The entries of the directory `name` in `parent` ("." for `parent`
// itself), opened afresh and never through a link; entries gone while they
// were looked at are left out, and so are "." and "..". The error is the
// system's.
std::variant<std::vector<DirectoryEntry>, std::error_code> own_directory_entries(handoff::NativeHandle parent,
                                                                                 const char* name);

// Removes the file `name` from `directory`; one already gone is no error.
std::error_code remove_own_file(handoff::NativeHandle directory, const char* name);

// Takes the exclusive lock on `directory` without waiting; absent when
// another process holds it. It is held while the returned owner (on POSIX an
// empty one: the lock is on `directory` itself) and `directory` are open, and
// the system drops it when the process ends.
std::optional<UniqueFd> try_lock_own_directory(handoff::NativeHandle directory);

}  // namespace quib
