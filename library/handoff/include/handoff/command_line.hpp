// A Windows process gets one command line, not an argument vector; the
// started program's C runtime splits it again. Plain code, so it is built and
// tested on every platform.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace handoff {

// `arguments` (the program first) joined into a command line that the
// Microsoft C runtime splits back into exactly `arguments`: an argument with
// a space, a tab, a quote or nothing at all is quoted, a quote is escaped by
// a backslash, and backslashes are doubled where they precede a quote
// (escaped or closing). The program name is quoted without escapes, as the
// runtime reads it; it may hold no quote.
std::string windows_command_line(const std::vector<std::string>& arguments);

// The Microsoft C runtime's splitting of a command line (the program name
// ends at the first space or tab outside quotes, quotes inside it are
// dropped), for tests and for reading our own command line.
std::vector<std::string> split_windows_command_line(std::string_view line);

}  // namespace handoff
