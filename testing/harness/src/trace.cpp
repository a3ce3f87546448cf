#include "harness/trace.hpp"

#include <exception>
#include <optional>
#include <utility>

#include "unwound_trace.hpp"

namespace harness {
namespace {

thread_local std::vector<std::string> trace;
// The context when an exception first unwound a trace, kept until the runner
// takes it. A trace made or left normally afterwards means that exception was
// handled inside the case, so the copy is dropped.
thread_local std::optional<std::vector<std::string>> unwound;

}  // namespace

ScopedTrace::ScopedTrace(std::string text) : exceptions_at_start_(std::uncaught_exceptions()) {
  unwound.reset();
  trace.push_back(std::move(text));
}

ScopedTrace::~ScopedTrace() {
  if (std::uncaught_exceptions() > exceptions_at_start_) {
    if (!unwound) unwound = trace;
  } else {
    unwound.reset();
  }
  trace.pop_back();
}

std::vector<std::string> current_trace() { return trace; }

namespace detail {

void forget_unwound_trace() { unwound.reset(); }

std::vector<std::string> take_unwound_trace() {
  std::vector<std::string> taken = unwound ? std::move(*unwound) : std::vector<std::string>{};
  unwound.reset();
  return taken;
}

}  // namespace detail
}  // namespace harness
