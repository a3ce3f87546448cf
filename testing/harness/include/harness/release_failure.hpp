// Failures found while a case releases what it held (a directory that could
// not be removed), where nothing may throw: the case fails with them once it
// has ended.
#pragma once

#include <string>

namespace harness {

// Records `message` against the case running on this thread, which then
// fails with it (a case that failed already keeps its own message and shows
// this one in its context). Outside a case, `message` goes to stderr.
void fail_at_release(const std::string& message) noexcept;

}  // namespace harness
