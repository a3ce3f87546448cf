// Captured bytes and paths as text.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace handoff_integration {

// Reads bytes as UTF-8, replacing each maximal invalid subsequence with
// U+FFFD. Never fails.
std::string decode_lossy(std::string_view bytes);

// A path as UTF-8 text, with what is not valid UTF-8 replaced by U+FFFD.
std::string path_text(const std::filesystem::path& path);

}  // namespace handoff_integration
