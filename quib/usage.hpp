// Help text and the usage-error path.
#pragma once

#include <ostream>
#include <string_view>

namespace quib {

// The banner and usage, as `quib --help` prints it.
void print_help(std::ostream& out);

// Writes "quib: <problem>" and the usage on standard error; returns the usage
// exit code for the caller to exit with.
int usage_error(std::string_view problem);

}  // namespace quib
