// The platform's calls on a report file's descriptor, under the portable
// rules of report_file.cpp. Failures leave their reason in errno.
#pragma once

#include <ios>
#include <string>
#include <string_view>
#include <variant>

#include "options.hpp"

namespace harness::detail {

// An open descriptor for `path` that is a regular file on disk (created when
// missing, opened without blocking), or the problem ("cannot VERB ...",
// naming `variable`).
std::variant<int, UsageError> open_regular(std::string_view variable, const std::string& path, std::string_view verb);

// Writes what one call takes of the `size` bytes at `data` (retrying an
// interrupted call): the count written, or -1.
std::streamsize write_some(int fd, const char* data, std::streamsize size);

// Makes writes to `fd` pass bytes unchanged (no CR before LF).
void write_bytes_unchanged(int fd);

// Truncates to nothing; false on failure.
bool empty_file(int fd);

// Sets the modification time to now; false on failure.
bool touch_file(int fd);

void close_file(int fd);

}  // namespace harness::detail
