// Runs the planned cases on worker threads and hands each outcome to the
// reporter as it comes, while the calling thread watches for slow cases.
#pragma once

#include <chrono>
#include <cstddef>
#include <ostream>
#include <vector>

#include "harness/case.hpp"
#include "harness/case_options.hpp"
#include "harness/interruption.hpp"
#include "kept_root.hpp"
#include "outcome.hpp"
#include "report.hpp"
#include "selection.hpp"

namespace harness {

// Cases mostly wait on child processes, so more workers than cores pay off:
// max(8, 4 * hardware_threads), never more than there are cases to run.
std::size_t default_worker_count(unsigned hardware_threads, std::size_t cases_to_run);

struct Execution {
  std::size_t workers = 1;
  std::vector<std::size_t> order;         // positions in the plan of the cases to run, in start order
  bool fail_fast = false;                 // start no case after a failure
  std::size_t retries = 0;                // runs of a failed case again (--retries)
  bool leaks_fail = false;                // --leaks fail
  CaseOptions case_options;               // what each case reads of the run's options
  detail::KeptRoot* kept_root = nullptr;  // the run's, for --keep-failed
  std::size_t repetition = 1;
  const Interruption* interruption = nullptr;  // start no case once it is requested
  std::chrono::duration<double> slow_after{60};
  std::ostream* notices = nullptr;  // where slow cases are named
};

// Runs one case on the calling thread as `execution` says and catches
// whatever ends it. Under --leaks fail, a case that warned of what it left
// behind fails.
Outcome run_case(const CaseDescriptor& descriptor, const Execution& execution);

// Reports the ignored cases first, then runs the others on `workers` threads.
// Returns the outcomes in plan order; cases that never started are not_run.
std::vector<Outcome> execute(const Plan& plan, const Execution& execution, Reporter& reporter);

}  // namespace harness
