// Whole-file reads and writes that report the system's error.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <variant>

namespace quib {

// The file's bytes, or the error that stopped the read.
std::variant<std::string, std::error_code> read_whole_file(const std::filesystem::path& file);

// Replaces `file` with `content` so that readers see the old bytes or the new
// ones, never a part: writes a temporary file next to it, then renames it.
std::error_code replace_file_atomically(const std::filesystem::path& file, std::string_view content);

// Creates `file` empty, or empties it if it exists.
std::error_code write_empty_file(const std::filesystem::path& file);

}  // namespace quib
