// Touching TEST_SHARD_STATUS_FILE with POSIX calls.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "sharding.hpp"

namespace harness {

std::optional<UsageError> touch_shard_status_file(const Variables& variables) {
  const auto found = variables.find("TEST_SHARD_STATUS_FILE");
  if (found == variables.end()) return std::nullopt;
  const std::string& path = found->second;
  // Without O_TRUNC an existing file keeps its contents. The mode applies only to a file created
  // here, less the umask.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOCTTY, 0666);
  // Opening an existing file does not change its times; the null argument sets both to now.
  if (fd < 0 || ::futimens(fd, nullptr) != 0) {
    // Saved first, as close may overwrite errno.
    const int error = errno;
    if (fd >= 0) ::close(fd);
    return UsageError{"cannot touch TEST_SHARD_STATUS_FILE '" + path + "': " + std::strerror(error)};
  }
  ::close(fd);
  return std::nullopt;
}

}  // namespace harness
