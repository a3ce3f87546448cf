// Runs the harness in-process on a registry built by the test, capturing what it writes.
#pragma once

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
                              harness::Console console = {}) {
  std::ostringstream out;
  std::ostringstream err;
  HarnessRun run;
  run.status = harness::run("/some/dir/handoff_integration", arguments, registry, out, err, console);
  run.out = out.str();
  run.err = err.str();
  return run;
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
