// The variant-by-case table a reader takes in at a glance.
#pragma once

#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "suite_cases.hpp"
#include "suite_runs.hpp"
#include "verdict.hpp"

namespace fault_matrix {

// `quib_cases`: the cases a quib fault can reach; the others are marked as
// calling the library.
void print_kill_table(std::ostream& out, const std::vector<SuiteRun>& runs, const Verdict& verdict,
                      const SuiteCases& suite_cases, const std::set<std::string>& quib_cases);

}  // namespace fault_matrix
