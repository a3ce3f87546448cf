#include "harness/trace.hpp"

#include <exception>
#include <optional>
#include <utility>

#include "thread_trace.hpp"
#include "unwound_trace.hpp"

namespace harness {

ScopedTrace::ScopedTrace(std::string text) : exceptions_at_start_(std::uncaught_exceptions()) {
  auto& [trace, unwound] = detail::thread_trace();
  unwound.reset();
  trace.push_back(std::move(text));
}

ScopedTrace::~ScopedTrace() {
  auto& [trace, unwound] = detail::thread_trace();
  if (std::uncaught_exceptions() > exceptions_at_start_) {
    if (!unwound) unwound = trace;
  } else {
    unwound.reset();
  }
  trace.pop_back();
}

std::vector<std::string> current_trace() { return detail::thread_trace().trace; }

namespace detail {

void forget_unwound_trace() { thread_trace().unwound.reset(); }

std::vector<std::string> take_unwound_trace() {
  std::optional<std::vector<std::string>>& unwound = thread_trace().unwound;
  std::vector<std::string> taken = unwound ? std::move(*unwound) : std::vector<std::string>{};
  unwound.reset();
  return taken;
}

}  // namespace detail
}  // namespace harness
