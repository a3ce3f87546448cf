// --help: the options, the variables the harness reads and its exit status.
#pragma once

#include <string>
#include <string_view>

namespace harness {

std::string usage_text(std::string_view program_name);

}  // namespace harness
