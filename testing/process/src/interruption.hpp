// Whether interrupt_runs() has been called, for runs to see.
#pragma once

namespace process::detail {

bool runs_interrupted() noexcept;

// A descriptor that turns readable, for good, when runs are interrupted, so
// a run waiting in poll() wakes; -1 when none could be made (the run then
// notices at its next wake-up).
int interruption_descriptor() noexcept;

}  // namespace process::detail
