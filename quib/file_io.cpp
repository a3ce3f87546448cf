/*
 * Reads and writes whole files through POSIX descriptors, returning errors as std::error_code.
 * Both writers go through write_file, which truncates in place; replace_file_atomically points it
 * at a temporary file and renames that over the target, so readers see the old content or the new,
 * not a partial file.
 */
#include "file_io.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace quib {
namespace {

std::error_code last_error() { return {errno, std::generic_category()}; }

std::error_code write_all(int descriptor, std::string_view content) {
  while (!content.empty()) {
    const ssize_t written = ::write(descriptor, content.data(), content.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return last_error();
    }
    // A write may take only part of the data; the rest goes in the next round.
    content.remove_prefix(static_cast<std::size_t>(written));
  }
  return {};
}

std::error_code write_file(const std::filesystem::path& file, std::string_view content) {
  const int descriptor = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (descriptor < 0) return last_error();
  std::error_code error = write_all(descriptor, content);
  // close can report a late write error, but an earlier error from write_all wins.
  if (::close(descriptor) != 0 && !error) error = last_error();
  return error;
}

}  // namespace

std::variant<std::string, std::error_code> read_whole_file(const std::filesystem::path& file) {
  const int descriptor = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (descriptor < 0) return last_error();
  std::string content;
  char buffer[4096];
  for (;;) {
    const ssize_t count = ::read(descriptor, buffer, sizeof buffer);
    if (count == 0) break;
    if (count < 0) {
      if (errno == EINTR) continue;
      // Saved first, as close may change errno.
      const std::error_code error = last_error();
      ::close(descriptor);
      return error;
    }
    content.append(buffer, static_cast<std::size_t>(count));
  }
  ::close(descriptor);
  return content;
}

std::error_code replace_file_atomically(const std::filesystem::path& file, std::string_view content) {
  // The process id keeps two writers from sharing one temporary file.
  std::filesystem::path temporary = file;
  // Beside the target, so rename stays within one directory: "a.json" in process 42 goes through
  // "a.json.42.tmp".
  temporary += "." + std::to_string(::getpid()) + ".tmp";
  if (std::error_code error = write_file(temporary, content)) {
    ::unlink(temporary.c_str());
    return error;
  }
  if (::rename(temporary.c_str(), file.c_str()) != 0) {
    const std::error_code error = last_error();
    ::unlink(temporary.c_str());
    return error;
  }
  return {};
}

std::error_code write_empty_file(const std::filesystem::path& file) { return write_file(file, {}); }

}  // namespace quib
