#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "report_file.hpp"

namespace harness {
namespace {

std::string describe_kind(mode_t mode) {
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISDIR(mode)) return "a directory";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISSOCK(mode)) return "a socket";
  return "not a regular file";
}

// An open descriptor for `path`, or the problem ("cannot VERB ...").
std::variant<int, UsageError> open_regular(std::string_view variable, const std::string& path, std::string_view verb) {
  const std::string named = std::string(variable) + " '" + path + "'";
  // O_NONBLOCK: a FIFO without a reader must not hold the run up. Its
  // opening fails at once (ENXIO) or succeeds and is refused below.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
  if (fd < 0) {
    const int error = errno;
    struct stat status {};
    if (::stat(path.c_str(), &status) == 0 && !S_ISREG(status.st_mode)) {
      return UsageError{named + " must be a regular file, it is " + describe_kind(status.st_mode)};
    }
    return UsageError{"cannot " + std::string(verb) + " " + named + ": " + std::strerror(error)};
  }
  struct stat status {};
  if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
    const mode_t mode = status.st_mode;
    ::close(fd);
    return UsageError{named + " must be a regular file, it is " + describe_kind(mode)};
  }
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  return fd;
}

}  // namespace

DescriptorOutput::DescriptorOutput(int fd, bool owned) : std::ostream(nullptr), buffer_(fd), owned_(owned) {
  rdbuf(&buffer_);
}

DescriptorOutput::~DescriptorOutput() {
  if (owned_) ::close(buffer_.fd());
}

std::string DescriptorOutput::problem() const {
  return buffer_.error() == 0 ? std::string() : std::string(std::strerror(buffer_.error()));
}

std::streamsize DescriptorOutput::Buffer::xsputn(const char* data, std::streamsize size) {
  std::streamsize done = 0;
  while (done < size) {
    const ssize_t written = ::write(fd_, data + done, static_cast<std::size_t>(size - done));
    if (written < 0) {
      if (errno == EINTR) continue;
      if (error_ == 0) error_ = errno;
      break;
    }
    done += written;
  }
  return done;
}

DescriptorOutput::Buffer::int_type DescriptorOutput::Buffer::overflow(int_type c) {
  if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
  const char byte = traits_type::to_char_type(c);
  return xsputn(&byte, 1) == 1 ? c : traits_type::eof();
}

std::string write_problem(const std::ostream& out) {
  if (const auto* descriptor = dynamic_cast<const DescriptorOutput*>(&out)) {
    std::string problem = descriptor->problem();
    if (!problem.empty()) return problem;
  }
  return "the write failed";
}

std::variant<std::unique_ptr<DescriptorOutput>, UsageError> open_report_file(std::string_view variable,
                                                                             const std::string& path) {
  std::variant<int, UsageError> opened = open_regular(variable, path, "open");
  if (auto* problem = std::get_if<UsageError>(&opened)) return std::move(*problem);
  const int fd = std::get<int>(opened);
  if (::ftruncate(fd, 0) != 0) {
    const int error = errno;
    ::close(fd);
    return UsageError{"cannot empty " + std::string(variable) + " '" + path + "': " + std::strerror(error)};
  }
  return std::make_unique<DescriptorOutput>(fd, true);
}

std::optional<UsageError> touch_report_file(std::string_view variable, const std::string& path) {
  std::variant<int, UsageError> opened = open_regular(variable, path, "touch");
  if (auto* problem = std::get_if<UsageError>(&opened)) return std::move(*problem);
  const int fd = std::get<int>(opened);
  const bool touched = ::futimens(fd, nullptr) == 0;
  const int error = errno;
  ::close(fd);
  if (!touched) return UsageError{"cannot touch " + std::string(variable) + " '" + path + "': " + std::strerror(error)};
  return std::nullopt;
}

void occupy_closed_standard_descriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    const int opened = ::open("/dev/null", O_RDONLY);
    if (opened >= 0 && opened != fd) {
      ::dup2(opened, fd);
      ::close(opened);
    }
  }
}

}  // namespace harness
