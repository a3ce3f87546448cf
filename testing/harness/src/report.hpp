// The report formats: how outcomes and the summary reach the output stream.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "options.hpp"
#include "outcome.hpp"

namespace harness {

class Reporter {
 public:
  virtual ~Reporter() = default;
  // Once, before any case finishes.
  virtual void start(const RunInfo& info) = 0;
  // As each case starts to run, never from two threads at once.
  virtual void case_started(std::string_view /*name*/, std::size_t /*repetition*/) {}
  // Once per case that finished or was reported as ignored, as it happens,
  // never from two threads at once.
  virtual void case_finished(const Outcome& outcome) = 0;
  // After the last case (or the interruption), with every outcome in name
  // order per repetition, including the cases that never started.
  virtual void finish(const std::vector<Outcome>& outcomes, const Summary& summary) = 0;
};

std::unique_ptr<Reporter> make_text_reporter(std::ostream& out, bool terse, bool color);
std::unique_ptr<Reporter> make_json_reporter(std::ostream& out);
std::unique_ptr<Reporter> make_junit_reporter(std::ostream& out, std::string_view suite_name);
// `inner`, writing to `out`, with each write checked: the first that fails
// calls `on_failure` with a message naming `destination`, and nothing more is
// written there.
std::unique_ptr<Reporter> make_checked_reporter(std::unique_ptr<Reporter> inner, std::ostream& out,
                                                std::string destination,
                                                std::function<void(const std::string&)> on_failure);
// Hands every call on to each of `reporters` in turn.
std::unique_ptr<Reporter> make_tee_reporter(std::vector<std::unique_ptr<Reporter>> reporters);

}  // namespace harness
