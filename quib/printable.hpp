// Text from files, the environment or the command line shown on one line.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace quib {

// `text` with every control byte (below 0x20, and 0x7f) escaped as \n, \r,
// \t or \xNN, so nothing shown can start a line of output of its own, such
// as a forged marker. Everything else, backslashes included, is kept.
std::string printable(std::string_view text);
inline std::string printable(const std::string& text) { return printable(std::string_view(text)); }
std::string printable(const std::filesystem::path& path);

}  // namespace quib
