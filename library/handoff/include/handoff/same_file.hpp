// Whether two paths name the same file.
#pragma once

#include <filesystem>

namespace handoff {

// True when `a` and `b` are equal component by component (no file-system
// access: '/' and '\' both separate, a run of them counts once, a trailing one
// adds nothing, "." is dropped except in the first position, ".." is kept), or when both resolve to the same canonical
// path. Any failure to resolve gives false; never throws.
bool is_same_file(const std::filesystem::path& a, const std::filesystem::path& b) noexcept;

}  // namespace handoff
