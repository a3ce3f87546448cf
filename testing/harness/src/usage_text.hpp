// --help: the options, the variables the harness reads and its exit status.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace harness {

// `run_time_limit`: the program's own default for --timeout, if any.
std::string usage_text(std::string_view program_name, std::optional<std::chrono::seconds> run_time_limit = {});

}  // namespace harness
