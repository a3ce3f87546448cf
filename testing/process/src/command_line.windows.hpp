// The one string CreateProcessW takes for a program and its arguments.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "process/command.hpp"

namespace process::detail {

// The longest command line CreateProcessW takes, in UTF-16 units with the
// terminating NUL.
inline constexpr std::size_t max_command_line_units = 32767;

// The command line that the C runtime's start-up code splits back into
// exactly `program` (argv[0]) and `arguments`: each argument that is empty or
// holds a space, a tab or a quote is quoted; inside quotes, backslashes are
// doubled where a quote follows them (an escaped quote, or the closing one)
// and left alone elsewhere. argv[0] is split by a simpler rule (up to the
// next quote, no escapes), which a Windows file name always satisfies.
std::wstring command_line(const std::wstring& program, const std::vector<std::wstring>& arguments);

// The command line for `command`'s program and arguments (UTF-8). Throws
// std::invalid_argument for text that is not UTF-8 and for a line longer
// than max_command_line_units, which Windows would refuse or cut short.
std::wstring command_line_for(const Command& command);

}  // namespace process::detail
