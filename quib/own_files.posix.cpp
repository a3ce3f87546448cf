/*
 * Creates, opens, replaces, lists, removes and locks entries below the product home, working from
 * open directory descriptors. The home is opened by path and may be a link; names below it are not
 * followed when they are symbolic links. Callers open the home first, then each directory from its
 * parent's descriptor, and pass the last one to the file functions. Failures come back as text for
 * the user or as an error code, mostly built from errno.
 */
#include "own_files.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <system_error>

#include "printable.hpp"

namespace quib {
namespace {

constexpr int directory_flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

std::string system_error_text(int error_number) {
  return std::error_code(error_number, std::generic_category()).message();
}

// A name that cannot be examined counts as no link. The call may overwrite errno, so callers that
// need the earlier error pass it on by value.
bool is_symlink(int directory, const char* name) {
  struct stat status {};
  return ::fstatat(directory, name, &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(status.st_mode);
}

std::string refused_link(const std::filesystem::path& shown) {
  return printable(shown) + " is a symbolic link; quib follows no links under its product home";
}

std::string cannot(std::string_view what, const std::filesystem::path& shown, int error_number) {
  return std::string(what) + " " + printable(shown) + ": " + system_error_text(error_number);
}

// Why opening `name` failed with `error_number`.
std::string open_problem(int parent, const char* name, const std::filesystem::path& shown, int error_number) {
  // O_NOFOLLOW turns a link into ELOOP (or ENOTDIR with O_DIRECTORY).
  if ((error_number == ELOOP || error_number == ENOTDIR) && is_symlink(parent, name)) return refused_link(shown);
  return cannot("cannot open", shown, error_number);
}

// write() may take only part of the bytes: if 4096 of 10000 are taken, the view shrinks to the
// remaining 5904 and the loop goes on. EINTR repeats the call with the same bytes. Empty content
// writes nothing and succeeds.
std::optional<std::string> write_all(int descriptor, std::string_view content, const std::filesystem::path& shown) {
  while (!content.empty()) {
    const ssize_t written = ::write(descriptor, content.data(), content.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return cannot("cannot write", shown, errno);
    }
    content.remove_prefix(static_cast<std::size_t>(written));
  }
  return std::nullopt;
}

struct DirectoryCloser {
  void operator()(DIR* directory) const { ::closedir(directory); }
};

EntryKind kind_of(mode_t mode) {
  if (S_ISDIR(mode)) return EntryKind::directory;
  if (S_ISREG(mode)) return EntryKind::regular;
  return EntryKind::other;
}

}  // namespace

DirectoryOrProblem open_product_home(const std::filesystem::path& path, Create create) {
  std::error_code create_error;
  if (create == Create::yes) std::filesystem::create_directories(path, create_error);
  UniqueFd home(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (home.valid()) return home;
  const int error_number = errno;
  // The reason it could not be made says more than "does not exist".
  if (error_number == ENOENT && create_error) {
    return OpenProblem{false, cannot("cannot create the product home", path, create_error.value())};
  }
  return OpenProblem{error_number == ENOENT, cannot("cannot open the product home", path, error_number)};
}

DirectoryOrProblem open_own_directory(handoff::NativeHandle parent, const char* name,
                                      const std::filesystem::path& shown, Create create) {
  // EEXIST is no failure, since the directory may be there already or another process may have
  // just made it. It says nothing about what holds the name; the openat below refuses a link or a
  // non-directory.
  if (create == Create::yes && ::mkdirat(parent, name, 0755) != 0 && errno != EEXIST) {
    return OpenProblem{false, cannot("cannot create", shown, errno)};
  }
  UniqueFd directory(::openat(parent, name, directory_flags));
  if (directory.valid()) return directory;
  const int error_number = errno;
  return OpenProblem{error_number == ENOENT, open_problem(parent, name, shown, error_number)};
}

std::optional<std::string> replace_own_file(handoff::NativeHandle directory, const char* name,
                                            const std::filesystem::path& shown, std::string_view content) {
  // rename() would replace a link without following it; refusing it tells
  // the user that something was planted.
  if (is_symlink(directory, name)) return refused_link(shown);
  // The process id keeps two writers from sharing one temporary file.
  const std::string temporary = std::string(name) + "." + std::to_string(::getpid()) + ".tmp";
  ::unlinkat(directory, temporary.c_str(), 0);  // left by an earlier process with our id
  // O_EXCL insists on a new file, so a file or link that appeared under this name after the unlink
  // makes the open fail instead of being written through.
  UniqueFd file(::openat(directory, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
  if (!file.valid()) return cannot("cannot create", shown.parent_path() / temporary, errno);
  std::optional<std::string> problem = write_all(file.get(), content, shown);
  // release() hands over the descriptor so that it is closed once, here, where a write error
  // reported only by close() still stops the rename.
  if (!problem && ::close(file.release()) != 0) problem = cannot("cannot write", shown, errno);
  if (!problem && ::renameat(directory, temporary.c_str(), directory, name) != 0) {
    problem = cannot("cannot replace", shown, errno);
  }
  if (problem) ::unlinkat(directory, temporary.c_str(), 0);
  return problem;
}

std::optional<std::string> ensure_own_marker(handoff::NativeHandle directory, const char* name,
                                             const std::filesystem::path& shown) {
  // Opened for reading: an existing file is never written to or truncated,
  // whatever it is linked to; O_NONBLOCK keeps a FIFO from hanging us.
  UniqueFd marker(::openat(directory, name, O_RDONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0644));
  if (!marker.valid()) return open_problem(directory, name, shown, errno);
  struct stat status {};
  // Checked on the open descriptor, not on the name, so the answer concerns the very file that was
  // opened.
  if (::fstat(marker.get(), &status) != 0) return cannot("cannot inspect", shown, errno);
  if (!S_ISREG(status.st_mode)) return printable(shown) + " is not a regular file";
  return std::nullopt;
}

EntryKind own_entry_kind(handoff::NativeHandle directory, const char* name) {
  struct stat status {};
  if (::fstatat(directory, name, &status, AT_SYMLINK_NOFOLLOW) != 0) return EntryKind::missing;
  return kind_of(status.st_mode);
}

std::variant<std::vector<DirectoryEntry>, std::error_code> own_directory_entries(handoff::NativeHandle parent,
                                                                                 const char* name) {
  const auto failed = [] { return std::error_code(errno, std::generic_category()); };
  // A fresh open has its own read position, so listing "." starts at the first entry and leaves
  // the position of parent alone.
  UniqueFd listing(::openat(parent, name, directory_flags));
  if (!listing.valid()) return failed();
  const std::unique_ptr<DIR, DirectoryCloser> entries(::fdopendir(listing.get()));
  if (!entries) return failed();
  // Once fdopendir succeeds, the DIR owns the descriptor and closedir closes it; keeping it in
  // listing too would close it twice. If fdopendir fails, listing still closes it.
  listing.release();
  std::vector<DirectoryEntry> found;
  for (;;) {
    // readdir returns null both at the end and on error, and only errno tells them apart. It is
    // cleared on each round because the fstatat of a skipped entry may have set it.
    errno = 0;
    const dirent* entry = ::readdir(entries.get());
    if (entry == nullptr) break;
    const std::string_view entry_name(entry->d_name);
    if (entry_name == "." || entry_name == "..") continue;
    struct stat status {};
    // Gone since it was listed: left out.
    if (::fstatat(::dirfd(entries.get()), entry->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0) continue;
    found.push_back({std::string(entry_name), kind_of(status.st_mode),
                     FileIdentity{static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino),
                                  status.st_mtim.tv_sec, status.st_mtim.tv_nsec}});
  }
  if (errno != 0) return failed();
  return found;
}

std::error_code remove_own_file(handoff::NativeHandle directory, const char* name) {
  if (::unlinkat(directory, name, 0) != 0 && errno != ENOENT) return {errno, std::generic_category()};
  return {};
}

std::optional<UniqueFd> try_lock_own_directory(handoff::NativeHandle directory) {
  int result = 0;
  // With LOCK_NB, flock fails at once when the lock is held elsewhere; only an interrupted call is
  // repeated. Other errors also come back as no lock.
  do {
    result = ::flock(directory, LOCK_EX | LOCK_NB);
  } while (result != 0 && errno == EINTR);
  if (result != 0) return std::nullopt;
  return UniqueFd();
}

}  // namespace quib
