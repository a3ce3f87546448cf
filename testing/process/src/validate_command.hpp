// Rejects a command that no program could be started with as given.
#pragma once

#include "process/command.hpp"

namespace process::detail {

// Throws std::invalid_argument naming the fault: a NUL byte in the program,
// an argument or a variable; an empty variable name or one with '='; a
// negative time limit; an output cap of 0.
void validate_command(const Command& command);

}  // namespace process::detail
