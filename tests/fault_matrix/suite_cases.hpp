// The suite's cases as its registry lists them (`--list --format json`): the
// matrix judges exactly these, so a new case needs no entry here.
#pragma once

#include <filesystem>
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

  bool is_active(std::string_view name) const;
};

SuiteCases cases_of(const std::vector<suite_report::ListedCase>& listed);

// Lists the cases of the suite executable at `suite`. Throws
// std::runtime_error saying what the listing run did instead.
SuiteCases list_cases(const std::filesystem::path& suite);

// The cases of the seventeen-case suite, then those of the contract suite.
SuiteCases list_cases(const std::filesystem::path& seventeen, const std::filesystem::path& contract);

}  // namespace fault_matrix
