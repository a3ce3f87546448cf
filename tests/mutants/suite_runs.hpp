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

struct SuiteBuilds {
  std::filesystem::path model;              // the suite testing the quib model
  std::filesystem::path missing_quib;       // the suite whose quib path names no file
  std::filesystem::path unexecutable_quib;  // the suite whose quib cannot be executed

  const std::filesystem::path& of(SuiteBuild build) const;
};

struct SuiteRun {
  const Variant* variant = nullptr;
  std::optional<std::string> start_error;  // the suite could not be run at all
  process::Finished finished;
  std::optional<std::string> report_error;  // stdout was not a report
  std::vector<suite_report::CaseReport> cases;
  std::vector<std::string> left_in_temp;  // what the run left in its temporary directory
  std::chrono::duration<double> took{};
};

// One run per variant, `jobs` at a time, slow variants first; each bounded by
// `limit`. The runs come back in the order of `selected`.
std::vector<SuiteRun> run_suites(const std::vector<const Variant*>& selected, const SuiteBuilds& builds,
                                 std::size_t jobs, std::chrono::seconds limit);

}  // namespace fault_matrix
