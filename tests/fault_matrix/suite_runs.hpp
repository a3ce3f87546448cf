// Runs the suite once per variant, several at once, each with a temporary
// directory of its own, and collects what each run reported.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "process/run.hpp"
#include "suite_report.hpp"
#include "variants.hpp"

namespace fault_matrix {

// Each build in two suites: the seventeen cases and the contract cases.
struct SuitePair {
  std::filesystem::path seventeen;
  std::filesystem::path contract;
};

struct SuiteBuilds {
  SuitePair model;              // the suites testing the quib model
  SuitePair missing_quib;       // the suites whose quib path names no file
  SuitePair unexecutable_quib;  // the suites whose quib cannot be executed

  const SuitePair& of(SuiteBuild build) const;
};

// A variant's runs of both suites, one after the other in one temporary
// directory, taken together: `finished` has the first non-zero exit status
// of the two (or 0), the time-out of either and both stderr texts; `cases`
// the reports of both, the seventeen's first.
struct SuiteRun {
  const Variant* variant = nullptr;
  std::optional<std::string> start_error;  // a suite could not be run at all
  process::Finished finished;
  std::optional<std::string> report_error;  // a suite's stdout was not a report
  std::vector<suite_report::CaseReport> cases;
  // A suite whose exit status disagreed with its own cases' outcomes.
  std::vector<std::string> status_problems;
  std::vector<std::string> left_in_temp;  // what the run left in its temporary directory
  std::chrono::duration<double> took{};
};

// One run of both suites per variant, `jobs` at a time, slow variants first; each bounded by
// `limit`. The runs come back in the order of `selected`.
std::vector<SuiteRun> run_suites(const std::vector<const Variant*>& selected, const SuiteBuilds& builds,
                                 std::size_t jobs, std::chrono::seconds limit);

}  // namespace fault_matrix
