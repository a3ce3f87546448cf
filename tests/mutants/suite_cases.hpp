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

  bool is_active(std::string_view name) const;
};

SuiteCases cases_of(const std::vector<suite_report::ListedCase>& listed);

// Lists the cases of the suite executable at `suite`. Throws
// std::runtime_error saying what the listing run did instead.
SuiteCases list_cases(const std::filesystem::path& suite);

}  // namespace fault_matrix
