// SIGINT and SIGTERM: they end a listener's wait, and a relaying quib passes
// them on to its relay child.
#pragma once

#include <sys/types.h>

namespace quib {

// Installs the handlers; calling it again is harmless.
void install_stop_handlers();

// Whether SIGINT or SIGTERM has arrived since the handlers were installed.
bool stop_requested() noexcept;

// From now on the handlers also send the signal to `child`; 0 stops that.
void forward_stop_signals_to(pid_t child) noexcept;

}  // namespace quib
