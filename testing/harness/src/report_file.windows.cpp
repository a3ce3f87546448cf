#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <sys/utime.h>
#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "report_file.hpp"

namespace harness {
namespace {

// An open C runtime descriptor for `path`, or the problem ("cannot VERB ...").
std::variant<int, UsageError> open_regular(std::string_view variable, const std::string& path, std::string_view verb) {
  const std::string named = std::string(variable) + " '" + path + "'";
  // The variable's value is UTF-8; the file system's names are UTF-16.
  const std::filesystem::path native(std::u8string(path.begin(), path.end()));
  const int fd = ::_wopen(native.c_str(), _O_WRONLY | _O_CREAT | _O_BINARY | _O_NOINHERIT, _S_IREAD | _S_IWRITE);
  if (fd < 0) {
    const int error = errno;
    std::error_code ignored;
    if (std::filesystem::is_directory(native, ignored))
      return UsageError{named + " must be a regular file, it is a directory"};
    return UsageError{"cannot " + std::string(verb) + " " + named + ": " + std::strerror(error)};
  }
  // A pipe or a device opens like a file; only a file on disk is one.
  if (::GetFileType(reinterpret_cast<HANDLE>(::_get_osfhandle(fd))) != FILE_TYPE_DISK) {
    ::_close(fd);
    return UsageError{named + " must be a regular file, it is a pipe or a device"};
  }
  return fd;
}

}  // namespace

DescriptorOutput::DescriptorOutput(int fd, bool owned) : std::ostream(nullptr), buffer_(fd), owned_(owned) {
  // Reports are the same bytes on every platform: no CR added before LF.
  ::_setmode(fd, _O_BINARY);
  rdbuf(&buffer_);
}

DescriptorOutput::~DescriptorOutput() {
  if (owned_) ::_close(buffer_.fd());
}

std::string DescriptorOutput::problem() const {
  return buffer_.error() == 0 ? std::string() : std::string(std::strerror(buffer_.error()));
}

std::streamsize DescriptorOutput::Buffer::xsputn(const char* data, std::streamsize size) {
  std::streamsize done = 0;
  while (done < size) {
    const std::streamsize chunk = std::min<std::streamsize>(size - done, INT_MAX);
    const int written = ::_write(fd_, data + done, static_cast<unsigned int>(chunk));
    if (written < 0) {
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
  if (::_chsize_s(fd, 0) != 0) {
    const int error = errno;
    ::_close(fd);
    return UsageError{"cannot empty " + std::string(variable) + " '" + path + "': " + std::strerror(error)};
  }
  return std::make_unique<DescriptorOutput>(fd, true);
}

std::optional<UsageError> touch_report_file(std::string_view variable, const std::string& path) {
  std::variant<int, UsageError> opened = open_regular(variable, path, "touch");
  if (auto* problem = std::get_if<UsageError>(&opened)) return std::move(*problem);
  const int fd = std::get<int>(opened);
  const bool touched = ::_futime(fd, nullptr) == 0;
  const int error = errno;
  ::_close(fd);
  if (!touched) return UsageError{"cannot touch " + std::string(variable) + " '" + path + "': " + std::strerror(error)};
  return std::nullopt;
}

// The C runtime keeps descriptors 0, 1 and 2 for the standard handles, open
// or not: no file the run opens can take their place.
void occupy_closed_standard_descriptors() {}

}  // namespace harness
