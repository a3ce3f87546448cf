// Each thread's trace context, in storage the platform frees at thread exit.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace harness::detail {

struct ThreadTrace {
  std::vector<std::string> trace;
  // The context when an exception first unwound a trace, kept until the
  // runner takes it. A trace made or left normally afterwards means that
  // exception was handled inside the case, so the copy is dropped.
  std::optional<std::vector<std::string>> unwound;
};

// The calling thread's own.
ThreadTrace& thread_trace();

}  // namespace harness::detail
