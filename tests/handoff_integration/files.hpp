// Whole-file writes and existence tests, with the system's error on failure.
#pragma once

#include <filesystem>
#include <string_view>

namespace handoff_integration {

// Creates or replaces `path` with exactly `bytes`. Throws
// std::filesystem::filesystem_error carrying the system's error.
void write_file(const std::filesystem::path& path, std::string_view bytes);

// Copies `from` to `to` with its content and permission bits, replacing `to`.
// Every descriptor is close-on-exec, so a child started meanwhile by another
// case cannot hold the copy open for writing (which would make running the
// copy fail with "text file busy"). Returns the error instead of throwing.
std::error_code copy_executable(const std::filesystem::path& from, const std::filesystem::path& to);

// True when a file or directory exists at `path`; false also when that cannot be told.
bool exists(const std::filesystem::path& path);

}  // namespace handoff_integration
