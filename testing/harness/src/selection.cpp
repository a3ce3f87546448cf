#include "selection.hpp"

#include <algorithm>
#include <string_view>

namespace harness {
namespace {

bool matches(std::string_view name, std::string_view pattern, bool exact) {
  return exact ? name == pattern : name.find(pattern) != std::string_view::npos;
}

bool any_matches(std::string_view name, const std::vector<std::string>& patterns, bool exact) {
  return std::any_of(patterns.begin(), patterns.end(),
                     [&](const std::string& pattern) { return matches(name, pattern, exact); });
}

}  // namespace

std::size_t Plan::running() const {
  return static_cast<std::size_t>(
      std::count_if(cases.begin(), cases.end(), [](const PlannedCase& c) { return c.runs; }));
}

Plan select_cases(const std::vector<CaseDescriptor>& sorted, const Options& options) {
  Plan plan;
  for (const CaseDescriptor& descriptor : sorted) {
    const bool named = options.filters.empty() || any_matches(descriptor.name, options.filters, options.exact);
    const bool skipped = any_matches(descriptor.name, options.skips, options.exact);
    const bool wanted_kind = options.ignored != IgnoredCases::only || descriptor.ignored;
    if (!named || skipped || !wanted_kind) {
      ++plan.filtered_out;
      continue;
    }
    const bool runs = !descriptor.ignored || options.ignored != IgnoredCases::reported;
    plan.cases.push_back({&descriptor, runs});
  }
  return plan;
}

}  // namespace harness
