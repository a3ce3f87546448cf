// What the target probe reports on its standard output.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace handoff_contract {

struct ProbeReport {
  std::uint64_t pid = 0;
  std::vector<std::string> arguments;                            // argv[1..], in order
  std::vector<std::pair<std::string, std::string>> environment;  // name, value

  // The value of the variable `name`; absent when the probe was not given it.
  std::optional<std::string> variable(std::string_view name) const;
};

// The report in `text`, or nothing when `text` is not wholly one.
std::optional<ProbeReport> parse_probe_report(std::string_view text);

}  // namespace handoff_contract
