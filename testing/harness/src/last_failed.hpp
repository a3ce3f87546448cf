// --last-failed: the names of the cases that failed in the last run, kept in
// a file of the program's state directory.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace harness {

// The file that holds the names for `program` in `directory`.
std::filesystem::path last_failed_file(const std::filesystem::path& directory, std::string_view program);

// The names, one a line; nothing when the file is missing or unreadable.
std::optional<std::vector<std::string>> read_last_failed(const std::filesystem::path& file);

// Replaces the file whole (written beside it, then renamed, so that runs
// ending together leave one of their lists, never a mix). Returns a problem.
std::optional<std::string> write_last_failed(const std::filesystem::path& file, const std::vector<std::string>& names);

}  // namespace harness
