// The variant-by-case table a reader takes in at a glance.
#pragma once

#include <ostream>
#include <vector>

#include "suite_runs.hpp"
#include "verdict.hpp"

namespace fault_matrix {

void print_kill_table(std::ostream& out, const std::vector<SuiteRun>& runs, const Verdict& verdict);

}  // namespace fault_matrix
