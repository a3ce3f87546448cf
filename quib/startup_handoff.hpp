// Forwarding an invocation to another installed quib before doing any work.
#pragma once

#include <string>
#include <vector>

#include "environment.hpp"

namespace quib {

// When another copy of quib is installed and the trampoline guard is unset,
// announces the forward on standard error and hands the invocation over to
// that copy (`arguments` are argv[1..]; the guard is set for it so it cannot
// forward again): exec on POSIX; on Windows the copy runs as our child and we
// end with its exit code. Returns only when there is nothing to forward to or
// the copy could not be started; a failure is reported on standard error and
// the caller goes on with its own work.
void trampoline_if_installed(const Environment& environment, const std::vector<std::string>& arguments);

}  // namespace quib
