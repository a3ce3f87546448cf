// Argument and environment blocks for exec and spawn (POSIX).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace handoff {

// This process's environment with `name` set to `value`: any earlier entry
// for `name` is dropped so the child sees exactly one.
std::vector<std::string> environment_with(std::string_view name, std::string_view value);

// A null-terminated array of pointers into `strings`, as exec and spawn take
// it; valid while `strings` is neither changed nor destroyed.
std::vector<char*> null_terminated(std::vector<std::string>& strings);

}  // namespace handoff
