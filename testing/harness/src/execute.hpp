// Runs the planned cases on worker threads and hands each outcome to the
// reporter as it comes.
#pragma once

#include <cstddef>
#include <optional>
#include <vector>

#include "harness/case.hpp"
#include "outcome.hpp"
#include "report.hpp"
#include "selection.hpp"

namespace harness {

// Cases mostly wait on child processes, so more workers than cores pay off:
// max(8, 4 * hardware_threads), never more than there are cases to run.
std::size_t default_worker_count(unsigned hardware_threads, std::size_t cases_to_run);

// Runs one case and catches whatever ends it.
Outcome run_case(const CaseDescriptor& descriptor);

// Reports the ignored cases first, then runs the others on `workers` threads
// (one at a time in plan order when 1). Returns the outcomes in plan order.
std::vector<Outcome> execute(const Plan& plan, std::size_t workers, Reporter& reporter);

}  // namespace harness
