// Forwarding an invocation to another installed quib before doing any work.
#pragma once

#include "environment.hpp"

namespace quib {

// When another copy of quib is installed and the trampoline guard is unset,
// announces the forward on standard error and replaces this process with that
// copy (same arguments, guard set for it so it cannot forward again). Returns
// only when there is nothing to forward to or the exec failed; a failure is
// reported on standard error and the caller goes on with its own work.
void trampoline_if_installed(const Environment& environment, int argc, char* argv[]);

}  // namespace quib
