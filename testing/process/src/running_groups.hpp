// The process groups of children not yet reaped, so that a program stopped
// by a signal while runs are under way can take them down with it.
#pragma once

#include <sys/types.h>

namespace process::detail {

void remember_group(pid_t group) noexcept;
void forget_group(pid_t group) noexcept;

// Once per program, and only for signals still at their default action:
// SIGINT, SIGTERM and SIGHUP kill every remembered group, then end the
// program by that same signal.
void kill_groups_on_interrupt() noexcept;

}  // namespace process::detail
