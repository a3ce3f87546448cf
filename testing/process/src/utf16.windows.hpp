// UTF-8 (the runner's strings) to UTF-16 (every Windows call) and back.
#pragma once

#include <string>
#include <string_view>

namespace process::detail {

// Throws std::invalid_argument naming `what` when `text` is not valid UTF-8.
std::wstring widen(std::string_view text, std::string_view what);

// Unpaired surrogates become U+FFFD; never fails.
std::string narrow(std::wstring_view text);

}  // namespace process::detail
