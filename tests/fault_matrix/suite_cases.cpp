/*
 * Turns what a suite executable says about itself into the sets of cases the matrix works with.
 * The one-path list_cases runs the executable and passes its stdout to cases_of, which sorts the
 * entries by their flags. The two-path form does that for both suites and appends the second
 * result to the first, so one index separates them in the active list.
 */
#include "suite_cases.hpp"

#include <algorithm>
#include <chrono>
#include <stdexcept>

#include "process/run.hpp"

namespace fault_matrix {

bool SuiteCases::is_active(std::string_view name) const {
  return std::find(active.begin(), active.end(), name) != active.end();
}

bool SuiteCases::runs_quib(std::string_view name) const { return running_quib.find(name) != running_quib.end(); }

SuiteCases cases_of(const std::vector<suite_report::ListedCase>& listed) {
  SuiteCases cases;
  for (const suite_report::ListedCase& entry : listed) {
    (entry.ignored ? cases.ignored : cases.active).push_back(entry.name);
    // An ignored case is left out even when it is listed as running quib, so running_quib stays a
    // subset of active.
    if (!entry.ignored && entry.runs_quib) cases.running_quib.insert(entry.name);
  }
  cases.first_contract_case = cases.active.size();
  return cases;
}

SuiteCases list_cases(const std::filesystem::path& seventeen, const std::filesystem::path& contract) {
  SuiteCases cases = list_cases(seventeen);
  const SuiteCases contract_cases = list_cases(contract);
  // Taken before the append: with 17 active cases already there, the first contract case lands at
  // index 17.
  cases.first_contract_case = cases.active.size();
  cases.active.insert(cases.active.end(), contract_cases.active.begin(), contract_cases.active.end());
  cases.ignored.insert(cases.ignored.end(), contract_cases.ignored.begin(), contract_cases.ignored.end());
  cases.running_quib.insert(contract_cases.running_quib.begin(), contract_cases.running_quib.end());
  return cases;
}

SuiteCases list_cases(const std::filesystem::path& suite) {
  process::Command command(suite);
  command.args({"--list", "--format", "json"}).time_limit(std::chrono::seconds(30));
  const process::Finished listed = process::run(command);
  // An empty exit_code also differs from 0, so a run that ended without a status throws too.
  if (listed.exit_code != 0) {
    const std::string ended =
        listed.exit_code ? "exit status " + std::to_string(*listed.exit_code) : std::string("no exit status");
    throw std::runtime_error("expected `" + suite.string() + " --list --format json` to exit 0, got " + ended +
                             "; stderr: " + listed.stderr_bytes);
  }
  return cases_of(suite_report::read_listing(listed.stdout_bytes));
}

}  // namespace fault_matrix
