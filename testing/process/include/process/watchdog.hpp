// Keeps what runs start from outliving this program, however it ends.
#pragma once

#include <functional>

namespace process {

// Call first in main, before any thread starts. Splits this program in
// three: the process the caller started stays as a small front; its child,
// the watchdog, leads a session of its own (so no signal sent to the
// caller's process group reaches it); the program goes on in the watchdog's
// child. What the program's runs start sees the program as its parent and
// neither of the others. Both the front and the watchdog are subreapers.
//
// The front passes on the signals sent to it (SIGINT, SIGTERM, SIGHUP,
// SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, a terminal's included) to the
// watchdog, which passes them on to the program. Each continues the process
// below it when something stops that (a stop from the terminal reaches only
// the front, whose caller then sees it stopped while the program goes on).
//
// When the program has ended, however (even by SIGKILL), the watchdog kills
// every process left below it, then, when a signal ended the program, calls
// `after_death` (to remove what the program could not) and names the signal
// on standard error, and ends the way the program ended; so does the front.
// When the front dies (SIGKILL to the caller's process group, say), the
// watchdog kills the program and everything below it at once, calls
// `after_death` and ends. When the watchdog dies before the program, the
// front kills the program and everything below, calls `after_death` and
// names what happened. When both the watchdog and the front die, the
// program gets SIGTERM: it should end its runs then, as when interrupted.
// Where the platform offers none of this (or it cannot be set up), the
// program simply goes on unguarded.
void start_watchdog(const std::function<void()>& after_death = {});

}  // namespace process
