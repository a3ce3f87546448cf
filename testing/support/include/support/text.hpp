// Captured bytes and paths as text, and texts short enough to quote.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "support/utf8.hpp"

namespace support {

// A path as UTF-8 text, with what is not valid UTF-8 replaced by U+FFFD.
std::string path_text(const std::filesystem::path& path);

// True when `marker` occurs anywhere in `text` (exact, case-sensitive).
bool contains(std::string_view text, std::string_view marker);

// How much of a stream a failure text quotes whole.
inline constexpr std::size_t stream_excerpt_bound = std::size_t{64} * 1024;

// `text` itself when it is at most `bound` bytes long; otherwise its head and
// its tail, about bound / 2 bytes each and never cutting a UTF-8 sequence,
// around "\n[... N bytes left out ...]\n". So no message grows with a stream.
std::string excerpt(std::string_view text, std::size_t bound = stream_excerpt_bound);

// The pieces of a text that a child wrote NUL-terminated (an argument or
// environment list); a last piece without its NUL counts too.
std::vector<std::string> split_at_nul(std::string_view text);

}  // namespace support
