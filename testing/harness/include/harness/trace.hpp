// Context that a failure report shows under its message: what the case was
// doing when the check failed (the quib it ran, say).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace harness {

// Adds `text` to this thread's context for the object's lifetime. A case
// runs on one thread, so the context is the case's own. Each trace removes
// its own entry, whatever order traces end in, so an owner can be moved out
// of a helper or released before a later one. It must end on the thread it
// was made on. A moved-from trace owns no entry.
class ScopedTrace {
 public:
  explicit ScopedTrace(std::string text);
  ~ScopedTrace();
  ScopedTrace(ScopedTrace&& other) noexcept;
  ScopedTrace(const ScopedTrace&) = delete;
  ScopedTrace& operator=(const ScopedTrace&) = delete;
  ScopedTrace& operator=(ScopedTrace&&) = delete;

  // Shows `text` instead, in the same place of the context.
  void replace(std::string text);

 private:
  std::uint64_t id_;         // the entry this trace owns; 0 once moved from
  int exceptions_at_start_;  // tells unwinding apart from leaving the scope normally
};

// This thread's context, in the order it was added, outermost first.
std::vector<std::string> current_trace();

}  // namespace harness
