// The suite's cases as its registry lists them (`--list --format json`): the
// matrix judges exactly these, and the registry says which run quib, so a new
// case needs no entry here.
#pragma once

#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "suite_report.hpp"

namespace fault_matrix {

struct SuiteCases {
  std::vector<std::string> active;   // run by default, in the listing's order
  std::vector<std::string> ignored;  // registered as ignored: never run by default
  // Where the contract suite's cases begin in `active` (its size: none).
  std::size_t first_contract_case = 0;
  // The active cases that run or copy quib; the others call the handoff
  // library in-process, and no quib fault reaches them.
  std::set<std::string, std::less<>> running_quib;

  bool is_active(std::string_view name) const;
  bool runs_quib(std::string_view name) const;
};

SuiteCases cases_of(const std::vector<suite_report::ListedCase>& listed);

// Lists the cases of the suite executable at `suite`. Throws
// std::runtime_error saying what the listing run did instead.
SuiteCases list_cases(const std::filesystem::path& suite);

// The cases of the seventeen-case suite, then those of the contract suite.
SuiteCases list_cases(const std::filesystem::path& seventeen, const std::filesystem::path& contract);

}  // namespace fault_matrix
