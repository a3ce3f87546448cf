// The environment a child starts with.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace process::detail {

// "NAME=value" entries: every entry of `inherited` whose name is neither
// added nor removed, then each added name once with the last value given for it.
std::vector<std::string> child_environment(const char* const* inherited,
                                           const std::vector<std::pair<std::string, std::string>>& added,
                                           const std::vector<std::string>& removed = {});

}  // namespace process::detail
