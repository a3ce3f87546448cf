// The one string CreateProcessW takes for a program and its arguments.
#pragma once

#include <string>
#include <vector>

namespace process::detail {

// The command line that the C runtime's start-up code splits back into
// exactly `program` (argv[0]) and `arguments`: each argument that is empty or
// holds a space, a tab or a quote is quoted; inside quotes, backslashes are
// doubled where a quote follows them (an escaped quote, or the closing one)
// and left alone elsewhere. argv[0] is split by a simpler rule (up to the
// next quote, no escapes), which a Windows file name always satisfies.
std::wstring command_line(const std::wstring& program, const std::vector<std::wstring>& arguments);

}  // namespace process::detail
