/*
 * Keeps the running case's context as a list of texts: a trace adds an entry under a fresh id when
 * made and erases that entry when destroyed. If an exception is what destroys it, the whole
 * context is copied to `unwound` first, because the entries are gone by the time a catch runs.
 */
#include "harness/trace.hpp"

#include <algorithm>
#include <exception>
#include <optional>
#include <utility>

#include "current_case.hpp"

namespace harness {

ScopedTrace::ScopedTrace(std::string text)
    : id_(++detail::current_case().trace().last_id), exceptions_at_start_(std::uncaught_exceptions()) {
  auto& [trace, last_id, unwound] = detail::current_case().trace();
  unwound.reset();
  trace.push_back(detail::TraceEntry{id_, std::move(text)});
}

// The source's id becomes 0, which its destructor takes as nothing to remove; real ids start at 1.
ScopedTrace::ScopedTrace(ScopedTrace&& other) noexcept
    : id_(std::exchange(other.id_, 0)), exceptions_at_start_(other.exceptions_at_start_) {}

ScopedTrace::~ScopedTrace() {
  if (id_ == 0) return;
  auto& [trace, last_id, unwound] = detail::current_case().trace();
  // Compared with the count at the start, not with 0, so a trace made and left normally inside a
  // destructor during unwinding is not taken for an unwound one.
  if (std::uncaught_exceptions() > exceptions_at_start_) {
    // The innermost trace is destroyed first, while the outer entries are still there, so the
    // first copy is the fullest and later ones must not replace it.
    if (!unwound) unwound = current_trace();
  } else {
    unwound.reset();
  }
  // Searched from the end: the entry is nearly always the last one.
  const auto own =
      std::find_if(trace.rbegin(), trace.rend(), [this](const detail::TraceEntry& entry) { return entry.id == id_; });
  // A reverse iterator's base() is one element further on, hence the step before converting.
  if (own != trace.rend()) trace.erase(std::next(own).base());
}

void ScopedTrace::replace(std::string text) {
  std::vector<detail::TraceEntry>& trace = detail::current_case().trace().entries;
  const auto own =
      std::find_if(trace.rbegin(), trace.rend(), [this](const detail::TraceEntry& entry) { return entry.id == id_; });
  if (own != trace.rend()) own->text = std::move(text);
}

std::vector<std::string> current_trace() {
  const std::vector<detail::TraceEntry>& trace = detail::current_case().trace().entries;
  std::vector<std::string> texts;
  texts.reserve(trace.size());
  for (const detail::TraceEntry& entry : trace) texts.push_back(entry.text);
  return texts;
}

}  // namespace harness
