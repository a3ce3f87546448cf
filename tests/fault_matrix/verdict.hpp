// Judging the runs against the variants' expectations, and the expectations
// themselves against the rule that every variant is caught by some case and
// every active quib case catches some variant.
#pragma once

#include <string>
#include <vector>

#include "suite_cases.hpp"
#include "suite_runs.hpp"
#include "variants.hpp"

namespace fault_matrix {

enum class Mark {
  caught,  // failed with the expected message
  passed,  // passed, as it should
  missed,  // passed where it should have failed
  wrong,   // failed where it should pass, with another message, or did not finish
  not_reported,
};

struct Verdict {
  std::vector<std::vector<Mark>> marks;  // [run][active case, in the listing's order]
  std::vector<std::string> problems;     // one line (or a few) each
};

Verdict judge(const std::vector<SuiteRun>& runs, const SuiteCases& cases);

// What is wrong with the table of variants itself; empty when nothing is.
std::vector<std::string> coverage_problems(const std::vector<Variant>& table, const SuiteCases& cases);

}  // namespace fault_matrix
