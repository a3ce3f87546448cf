// The run's options that the cases and their fixtures act on, handed to each
// case as it starts: a case reads them from the case it runs in, so two runs
// (or a run and a test of it) never share a setting.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>

namespace harness {

struct CaseOptions {
  // --keep-failed: a failed case's directories stay, with a script to re-run
  // it (harness/case_record.hpp).
  bool keep_failed = false;
  // --output-cap: the bound on each output stream of a child a case starts;
  // nothing when it was not given.
  std::optional<std::size_t> output_cap;
  // How long a child that a case starts without a limit of its own may run:
  // --timeout, else the HANDOFF_TIMEOUT variable, else the program's own
  // default (MainOptions::run_time_limit); nothing when none of them set one.
  std::optional<std::chrono::seconds> run_time_limit;
};

// The options of the case running on this thread; the defaults outside a case.
const CaseOptions& case_options();

}  // namespace harness
