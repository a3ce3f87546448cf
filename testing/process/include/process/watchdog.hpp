// Keeps what runs start from outliving this program, however it ends.
#pragma once

#include <functional>

namespace process {

// Call first in main, before any thread starts. Splits this program in two:
// the program goes on, in a new child process, and the process it was
// becomes a small watchdog that waits for it. What the program's runs start
// sees the program as its parent, never the watchdog.
//
// The watchdog
//  - passes on the signals sent to it (SIGINT, SIGTERM, SIGHUP, SIGQUIT,
//    SIGUSR1, SIGUSR2, SIGALRM) to the program, except those a terminal sent
//    to its whole foreground group, which the program receives itself;
//  - continues the program when something stops it (a stop from the
//    terminal, Ctrl-Z, stops the watchdog as well, which then sees nothing);
//  - when the program has ended, however (even by SIGKILL), kills every
//    process left below it, then, when a signal ended the program, calls
//    `after_death` (to remove what the program could not) and names the
//    signal on standard error;
//  - ends the way the program ended: the same exit status, or the same signal.
// When the watchdog dies (SIGKILL sent to the pid the program was started
// as), the program gets SIGTERM: it should end its runs then, as when
// interrupted. Where the platform offers none of this
// (or it cannot be set up), the program simply goes on unguarded.
void start_watchdog(const std::function<void()>& after_death = {});

}  // namespace process
