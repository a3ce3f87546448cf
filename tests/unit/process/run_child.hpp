// Commands for run_child (child/run_child.cpp), the one child program the
// runner's contract tests start on every platform: a list of steps.
#pragma once

#include <filesystem>
#include <initializer_list>
#include <string>
#include <vector>

#include "process/command.hpp"
#include "run_helpers.hpp"

namespace process_test {

inline const std::filesystem::path run_child_program{RUN_CHILD};

using Steps = std::vector<std::string>;

// The parts one after another.
inline Steps steps(std::initializer_list<Steps> parts) {
  Steps all;
  for (const Steps& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// The step that starts another run_child with `steps`, "holding" this one's
// standard streams or "detached" from them.
inline Steps start(const std::string& how, const Steps& steps) {
  Steps step{"start", how, std::to_string(steps.size())};
  step.insert(step.end(), steps.begin(), steps.end());
  return step;
}

inline process::Command child(const Steps& steps) {
  process::Command command(run_child_program);
  for (const std::string& step : steps) command.arg(step);
  return command;
}

}  // namespace process_test
