// `quib list`: the listeners under the product home.
#pragma once

#include "environment.hpp"

namespace quib {

// One line per listener directory: "<id> live pid=<pid>" or "<id> stale
// pid=<pid or ->". "No quibs." on standard error when there is none.
int run_list(const Environment& environment);

}  // namespace quib
