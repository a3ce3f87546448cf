// Context that a failure report shows under its message: what the case was
// doing when the check failed (the quib it ran, say).
#pragma once

#include <string>
#include <vector>

namespace harness {

// Pushes `text` onto this thread's context for the object's lifetime. A case
// runs on one thread, so the context is the case's own. Not copyable or movable:
// it must be destroyed on the thread, and in the reverse order, it was made.
class ScopedTrace {
 public:
  explicit ScopedTrace(std::string text);
  ~ScopedTrace();
  ScopedTrace(const ScopedTrace&) = delete;
  ScopedTrace& operator=(const ScopedTrace&) = delete;

 private:
  int exceptions_at_start_;  // tells unwinding apart from leaving the scope normally
};

// This thread's context, outermost first.
std::vector<std::string> current_trace();

}  // namespace harness
