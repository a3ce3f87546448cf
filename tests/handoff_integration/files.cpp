/*
 * Writes and copies whole files through POSIX descriptors and tests whether a path exists. Both
 * writers send their bytes through write_all and rely on Descriptor to close on early exits. On
 * success they close the target themselves, because a destructor could not report a failing close.
 * write_file throws its errors, while copy_executable returns them.
 */
#include "files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace handoff_integration {

namespace {

// Reads errno, so it has to be called directly after the failing call, before another call can
// overwrite it.
std::error_code last_error() { return {errno, std::generic_category()}; }

// Closes a descriptor when it goes out of scope.
struct Descriptor {
  // -1 means there is nothing to close. The writers set it before closing by hand, or the
  // destructor would close the same number again, which another thread may have been given
  // meanwhile.
  int fd = -1;
  ~Descriptor() {
    if (fd >= 0) ::close(fd);
  }
};

std::error_code write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    // write may accept fewer bytes than offered. If it takes 4 of 10, the loop drops those 4 and
    // offers the remaining 6.
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      // A signal arrived before anything was written, so the same bytes are offered again.
      if (errno == EINTR) continue;
      return last_error();
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return {};
}

}  // namespace

void write_file(const std::filesystem::path& path, std::string_view bytes) {
  Descriptor file{::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644)};
  if (file.fd < 0) throw std::filesystem::filesystem_error("cannot create file", path, last_error());
  if (std::error_code error = write_all(file.fd, bytes)) {
    throw std::filesystem::filesystem_error("cannot write file", path, error);
  }
  const int fd = file.fd;
  file.fd = -1;
  if (::close(fd) != 0) throw std::filesystem::filesystem_error("cannot write file", path, last_error());
}

std::error_code copy_executable(const std::filesystem::path& from, const std::filesystem::path& to) {
  Descriptor source{::open(from.c_str(), O_RDONLY | O_CLOEXEC)};
  if (source.fd < 0) return last_error();
  struct stat status {};
  if (::fstat(source.fd, &status) != 0) return last_error();
  // Checked before the target is opened, so a directory or device as source does not truncate an
  // existing target.
  if (!S_ISREG(status.st_mode)) return std::make_error_code(std::errc::invalid_argument);

  // The mask drops the file type and keeps the permission, setuid, setgid and sticky bits: 0100755
  // becomes 0755.
  const mode_t permissions = status.st_mode & 07777;
  Descriptor target{::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, permissions)};
  if (target.fd < 0) return last_error();
  // An existing file keeps its old mode through O_CREAT; set it explicitly.
  if (::fchmod(target.fd, permissions) != 0) return last_error();

  char buffer[1 << 16];
  for (;;) {
    const ssize_t got = ::read(source.fd, buffer, sizeof buffer);
    if (got == 0) break;
    if (got < 0) {
      if (errno == EINTR) continue;
      return last_error();
    }
    if (std::error_code error = write_all(target.fd, {buffer, static_cast<std::size_t>(got)})) return error;
  }
  const int fd = target.fd;
  target.fd = -1;
  if (::close(fd) != 0) return last_error();
  return {};
}

bool exists(const std::filesystem::path& path) {
  std::error_code error;
  return std::filesystem::exists(path, error) && !error;
}

}  // namespace handoff_integration
