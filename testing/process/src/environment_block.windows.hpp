// The environment a child gets, as the block CreateProcessW takes.
#pragma once

#include <string>

#include "process/command.hpp"

namespace process::detail {

// This process's environment without the command's removed variables and
// with its added ones (a later value for a name wins), as UTF-16
// "NAME=value\0" entries sorted by name without regard to case, as Windows
// keeps them, ending with an extra "\0". Names match without regard to case,
// as they do on Windows. Throws std::invalid_argument for text that is not UTF-8.
std::wstring environment_block(const Command& command);

}  // namespace process::detail
