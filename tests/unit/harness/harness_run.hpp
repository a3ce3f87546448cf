// Runs the harness in-process on a registry built by the test, capturing what it writes.
#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "harness/case.hpp"
#include "harness/main.hpp"
#include "harness/registry.hpp"

namespace harness_test {

struct HarnessRun {
  int status = -1;
  std::string out;
  std::string err;
};

inline HarnessRun run_harness(const harness::Registry& registry, const std::vector<std::string>& arguments,
                              const harness::RunEnvironment& environment = {}) {
  std::ostringstream out;
  std::ostringstream err;
  HarnessRun run;
  run.status = harness::run("/some/dir/suite_under_test", arguments, registry, out, err, environment);
  run.out = out.str();
  run.err = err.str();
  return run;
}

// The JSON-lines report of a run gathered into one object: the summary's
// fields, "started" (the run's start event) and "cases" (the case events in name
// order). Fails the calling test, returning null, when a line is not an event.
inline nlohmann::json json_report(const HarnessRun& run) {
  nlohmann::json report = nlohmann::json::object();
  nlohmann::json cases = nlohmann::json::array();
  std::istringstream lines(run.out);
  std::string line;
  while (std::getline(lines, line)) {
    const nlohmann::json event = nlohmann::json::parse(line, nullptr, false);
    if (event.is_discarded() || !event.contains("event")) {
      ADD_FAILURE() << "not a JSON event: " << line;
      return nullptr;
    }
    if (event["event"] == "run") report["started"] = event;
    if (event["event"] == "case") cases.push_back(event);
    if (event["event"] == "summary") report.update(event);
  }
  std::stable_sort(cases.begin(), cases.end(),
                   [](const nlohmann::json& a, const nlohmann::json& b) { return a["name"] < b["name"]; });
  report["cases"] = std::move(cases);
  return report;
}

inline std::optional<std::string> passes() { return std::nullopt; }

// `name` and `reason` must outlive the registry: string literals or stable storage.
inline harness::CaseDescriptor make_case(std::string_view name, harness::CaseEntry entry = &passes) {
  harness::CaseDescriptor descriptor;
  descriptor.name = name;
  descriptor.entry = entry;
  return descriptor;
}

inline harness::CaseDescriptor make_ignored_case(std::string_view name, std::string_view reason,
                                                 harness::CaseEntry entry = &passes) {
  harness::CaseDescriptor descriptor = make_case(name, entry);
  descriptor.ignored = true;
  descriptor.ignore_reason = reason;
  return descriptor;
}

}  // namespace harness_test
