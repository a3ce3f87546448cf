// Whether two paths name the same file.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace handoff {

// Splits a path into components: a leading root ("/" or "\"), then the names
// between separators. Both '/' and '\' separate, a run of them counts once, a
// trailing one adds nothing, and "." is dropped except in the first position.
// ".." is kept as it is.
std::vector<std::string> path_components(const std::string& path);

// True when `a` and `b` are equal component by component (no file-system
// access), or when both resolve to the same canonical path. Any failure to
// resolve gives false; never throws.
bool is_same_file(const std::filesystem::path& a, const std::filesystem::path& b) noexcept;

}  // namespace handoff
