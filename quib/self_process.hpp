// This process as its platform hands it over: variables, the
// executable it runs from, its standard streams.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace quib {

// Sets the standard streams to pass bytes unchanged (Windows would turn "\n"
// into "\r\n"). Call first.
void prepare_standard_streams();

// The value of variable `name`, UTF-8 on Windows; absent when unset.
std::optional<std::string> environment_variable(const char* name);

}  // namespace quib
