// The report formats: how outcomes and the summary reach the output stream.
#pragma once

#include <cstddef>
#include <memory>
#include <ostream>
#include <string_view>
#include <vector>

#include "options.hpp"
#include "outcome.hpp"

namespace harness {

class Reporter {
 public:
  virtual ~Reporter() = default;
  // Before any case finishes; `reported` counts the cases that will run or be
  // reported as ignored.
  virtual void start(std::size_t reported) = 0;
  // Once per selected case as it finishes, never from two threads at once.
  virtual void case_finished(const Outcome& outcome) = 0;
  // After the last case, with every outcome in name order.
  virtual void finish(const std::vector<Outcome>& outcomes, const Summary& summary) = 0;
};

std::unique_ptr<Reporter> make_text_reporter(std::ostream& out, bool terse, bool color);
std::unique_ptr<Reporter> make_json_reporter(std::ostream& out);
std::unique_ptr<Reporter> make_junit_reporter(std::ostream& out, std::string_view suite_name);

}  // namespace harness
