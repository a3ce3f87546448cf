// Whole-file reads and writes and existence tests, with the system's error
// on failure.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace support {

// Creates or replaces `path` with exactly `bytes`. Throws
// std::filesystem::filesystem_error carrying the system's error.
void write_file(const std::filesystem::path& path, std::string_view bytes);

// Creates `path` with exactly `bytes` and then the permission bits
// `permissions` (POSIX; set on the new file itself, never by name). Never
// opens what is already there, so a planted link, FIFO or file at `path` is
// neither followed nor written: that fails with the system's error (EEXIST).
// Throws std::filesystem::filesystem_error carrying the system's error.
void create_new_file(const std::filesystem::path& path, std::string_view bytes,
                     std::filesystem::perms permissions = std::filesystem::perms::owner_read |
                                                          std::filesystem::perms::owner_write);

// The whole content of `path`. Throws std::filesystem::filesystem_error
// carrying the system's error.
std::string read_file(const std::filesystem::path& path);

// True when a file or directory exists at `path`; false also when that cannot be told.
bool path_exists(const std::filesystem::path& path);

}  // namespace support
