// The runner's side of harness/release_failure.hpp.
#pragma once

#include <string>
#include <vector>

namespace harness::detail {

// Marks this thread as running a case, with no release failure recorded yet.
void begin_case_releases();

// The release failures recorded since begin_case_releases(), in order; the
// thread runs no case afterwards.
std::vector<std::string> end_case_releases();

}  // namespace harness::detail
