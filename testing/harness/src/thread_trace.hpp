// Each thread's trace context.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "harness/per_thread.hpp"

namespace harness::detail {

struct TraceEntry {
  std::uint64_t id;
  std::string text;
};

struct ThreadTrace {
  // Each entry carries its trace's id so that a trace removes its own entry
  // whatever order traces are released in.
  std::vector<TraceEntry> trace;
  std::uint64_t last_id = 0;
  // The context when an exception first unwound a trace, kept until the
  // runner takes it. A trace made or left normally afterwards means that
  // exception was handled inside the case, so the copy is dropped.
  std::optional<std::vector<std::string>> unwound;
};

// The calling thread's own.
inline ThreadTrace& thread_trace() { return per_thread<ThreadTrace>(); }

}  // namespace harness::detail
