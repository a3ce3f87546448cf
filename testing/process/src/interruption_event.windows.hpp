// What a run waits on to notice interrupt_runs() at once.
#pragma once

#include <windows.h>

namespace process::detail {

// A manual-reset event, set for good by interrupt_runs(); null when none
// could be made (a run then looks at runs_interrupted() now and then).
HANDLE interruption_event() noexcept;

}  // namespace process::detail
