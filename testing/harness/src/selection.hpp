// Which cases a command line selects, and which of those run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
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
  std::size_t selected = 0;        // cases the filters kept, in all shards together
  std::size_t filtered_out = 0;    // cases the filters, skips, --ignored or the shard left out
  std::size_t running() const;
};

// `sorted` must outlive the plan. With a shard, the plan keeps the selected
// cases at positions index, index + total, ... of the selection in name
// order, so that the shards of one selection are disjoint and cover it.
Plan select_cases(const std::vector<CaseDescriptor>& sorted, const Options& options,
                  std::optional<Shard> shard = std::nullopt);

// Filters and skips as ctest and JUnit name a case ("PROGRAM.NAME", PROGRAM
// with or without ".exe") select the case NAME: the program's name and the
// dot are dropped from them.
void accept_reported_names(Options& options, std::string_view program_name);

// The filters, skips, --exact and --ignored as a command line would say
// them, for "no case was selected by ...".
std::string describe_selection(const Options& options);

// The positions in `plan.cases` of the cases that run, in the order to start
// them: name order, or shuffled by `seed` the same way on every platform.
std::vector<std::size_t> start_order(const Plan& plan, std::optional<std::uint64_t> seed);

}  // namespace harness
