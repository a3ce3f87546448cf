// `quib poll ID listen ...`: hand off, defer or become ID's listener.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "environment.hpp"

namespace quib {

// `poll_arguments` follow "poll"; `invocation` is argv[1..] unchanged, what a
// relay child is started with. Returns the exit code.
int run_poll(const Environment& environment, std::span<const std::string_view> poll_arguments,
             const std::vector<std::string>& invocation);

}  // namespace quib
