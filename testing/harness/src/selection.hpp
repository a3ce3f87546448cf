// Which cases a command line selects, and which of those run.
#pragma once

#include <cstddef>
#include <vector>

#include "harness/case.hpp"
#include "options.hpp"

namespace harness {

struct PlannedCase {
  const CaseDescriptor* descriptor;
  bool runs;  // false: reported as ignored with its reason
};

struct Plan {
  std::vector<PlannedCase> cases;  // in the order of the sorted registry
  std::size_t filtered_out = 0;    // cases the filters, skips or --ignored left out
  std::size_t running() const;
};

// `sorted` must outlive the plan.
Plan select_cases(const std::vector<CaseDescriptor>& sorted, const Options& options);

}  // namespace harness
