// The variant-by-case table a reader takes in at a glance.
#pragma once

#include <ostream>
#include <vector>

#include "suite_cases.hpp"
#include "suite_runs.hpp"
#include "verdict.hpp"

namespace fault_matrix {

// The cases no quib fault reaches (SuiteCases::runs_quib) are marked as
// calling the library.
void print_kill_table(std::ostream& out, const std::vector<SuiteRun>& runs, const Verdict& verdict,
                      const SuiteCases& suite_cases);

}  // namespace fault_matrix
