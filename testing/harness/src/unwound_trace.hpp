// The context that an exception other than a failed check unwound: the
// runner cannot see it after the catch, so the traces leave a copy behind.
#pragma once

#include <string>
#include <vector>

namespace harness::detail {

// Clears this thread's copy; the runner calls it before each case.
void forget_unwound_trace();

// This thread's context as it stood when the last exception began to unwind
// through a ScopedTrace (empty when none did), and clears the copy.
std::vector<std::string> take_unwound_trace();

}  // namespace harness::detail
