/*
 * Reads and writes whole files through POSIX descriptors, turning a failed call into a
 * filesystem_error that carries errno. Both writers open the file, pass the bytes to write_all()
 * and then close explicitly, because close can still report a write-back error that the destructor
 * of UniqueFd would drop. When an exception leaves early, UniqueFd closes the descriptor, but a
 * partly written file stays on disk.
 */
#include "support/files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "support/unique_fd.hpp"

namespace support {

namespace {

// Reads errno, so it has to be called before anything else can overwrite the failed call's value.
std::error_code last_error() { return {errno, std::generic_category()}; }

}  // namespace

void write_file(const std::filesystem::path& path, std::string_view bytes) {
  UniqueFd file{::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644)};
  if (!file.is_open()) throw std::filesystem::filesystem_error("cannot create file", path, last_error());
  if (std::error_code error = write_all(file.get(), bytes)) {
    throw std::filesystem::filesystem_error("cannot write file", path, error);
  }
  if (std::error_code error = file.close()) throw std::filesystem::filesystem_error("cannot write file", path, error);
}

void create_new_file(const std::filesystem::path& path, std::string_view bytes, std::filesystem::perms permissions) {
  // Mode 0600 keeps the file private to its owner while the bytes go in, whatever `permissions`
  // will allow later.
  UniqueFd file{::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0600)};
  if (!file.is_open()) throw std::filesystem::filesystem_error("cannot create file", path, last_error());
  if (std::error_code error = write_all(file.get(), bytes)) {
    throw std::filesystem::filesystem_error("cannot write file", path, error);
  }
  // Unlike the mode given to open(), fchmod() is not cut down by the umask. The descriptor stays
  // writable even if these bits forbid writing.
  if (::fchmod(file.get(), static_cast<mode_t>(permissions & std::filesystem::perms::mask)) != 0) {
    throw std::filesystem::filesystem_error("cannot set the permissions of file", path, last_error());
  }
  if (std::error_code error = file.close()) throw std::filesystem::filesystem_error("cannot write file", path, error);
}

std::string read_file(const std::filesystem::path& path) {
  const UniqueFd file{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
  if (!file.is_open()) throw std::filesystem::filesystem_error("cannot open file", path, last_error());
  std::string bytes;
  char buffer[1 << 16];
  for (;;) {
    // A read may return less than asked, so only 0 means the end: 100000 bytes can arrive as
    // 65536, 34464, then 0.
    const ssize_t got = ::read(file.get(), buffer, sizeof buffer);
    if (got == 0) return bytes;
    if (got < 0) {
      if (errno == EINTR) continue;
      throw std::filesystem::filesystem_error("cannot read file", path, last_error());
    }
    bytes.append(buffer, static_cast<std::size_t>(got));
  }
}

bool path_exists(const std::filesystem::path& path) {
  std::error_code error;
  // exists() follows symbolic links, so a dangling link counts as absent.
  return std::filesystem::exists(path, error) && !error;
}

}  // namespace support
