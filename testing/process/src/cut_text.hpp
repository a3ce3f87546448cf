#pragma once
// The runner's one way to bound a text it reports (a left process's command
// line): cut with "..." at the end, never inside a UTF-8 sequence.

#include <cstddef>
#include <string>

namespace process::detail {

// `text` as it is when it fits in `bound` bytes; otherwise its start, cut
// before any UTF-8 sequence the cut would split, followed by "...", in at
// most `bound` bytes (just "..." cut to `bound` when it is smaller than 3).
std::string cut_text(std::string text, std::size_t bound);

}  // namespace process::detail
