#include "harness/trace.hpp"

#include <algorithm>
#include <exception>
#include <optional>
#include <utility>

#include "unwound_trace.hpp"

namespace harness {
namespace {

struct Entry {
  std::uint64_t id;
  std::string text;
};

thread_local std::vector<Entry> trace;
thread_local std::uint64_t last_id = 0;
// The context when an exception first unwound a trace, kept until the runner
// takes it. A trace made or left normally afterwards means that exception was
// handled inside the case, so the copy is dropped.
thread_local std::optional<std::vector<std::string>> unwound;

}  // namespace

ScopedTrace::ScopedTrace(std::string text) : id_(++last_id), exceptions_at_start_(std::uncaught_exceptions()) {
  unwound.reset();
  trace.push_back(Entry{id_, std::move(text)});
}

ScopedTrace::ScopedTrace(ScopedTrace&& other) noexcept
    : id_(std::exchange(other.id_, 0)), exceptions_at_start_(other.exceptions_at_start_) {}

ScopedTrace::~ScopedTrace() {
  if (id_ == 0) return;
  if (std::uncaught_exceptions() > exceptions_at_start_) {
    if (!unwound) unwound = current_trace();
  } else {
    unwound.reset();
  }
  // Searched from the end: the entry is nearly always the last one.
  const auto own = std::find_if(trace.rbegin(), trace.rend(), [this](const Entry& entry) { return entry.id == id_; });
  if (own != trace.rend()) trace.erase(std::next(own).base());
}

void ScopedTrace::replace(std::string text) {
  const auto own = std::find_if(trace.rbegin(), trace.rend(), [this](const Entry& entry) { return entry.id == id_; });
  if (own != trace.rend()) own->text = std::move(text);
}

std::vector<std::string> current_trace() {
  std::vector<std::string> texts;
  texts.reserve(trace.size());
  for (const Entry& entry : trace) texts.push_back(entry.text);
  return texts;
}

namespace detail {

void forget_unwound_trace() { unwound.reset(); }

std::vector<std::string> take_unwound_trace() {
  std::vector<std::string> taken = unwound ? std::move(*unwound) : std::vector<std::string>{};
  unwound.reset();
  return taken;
}

}  // namespace detail
}  // namespace harness
