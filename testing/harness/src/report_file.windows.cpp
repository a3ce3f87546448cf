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
#include "report_file_descriptor.hpp"

namespace harness::detail {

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

std::streamsize write_some(int fd, const char* data, std::streamsize size) {
  const std::streamsize chunk = std::min<std::streamsize>(size, INT_MAX);
  return ::_write(fd, data, static_cast<unsigned int>(chunk));
}

void write_bytes_unchanged(int fd) { ::_setmode(fd, _O_BINARY); }

bool empty_file(int fd) { return ::_chsize_s(fd, 0) == 0; }

bool touch_file(int fd) { return ::_futime(fd, nullptr) == 0; }

void close_file(int fd) { ::_close(fd); }

}  // namespace harness::detail

namespace harness {

// The C runtime keeps descriptors 0, 1 and 2 for the standard handles, open
// or not: no file the run opens can take their place.
void occupy_closed_standard_descriptors() {}

}  // namespace harness
