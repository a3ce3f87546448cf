// The suite's entry point: everything else belongs to the harness, which on
// a signal that ends the run has the runner stop the quib processes under
// way, names the quib under test in every report, and keeps its state in the
// build tree. All of the cases' directories live in one run root: made (and
// the roots of dead runs swept) before the first case, removed at the end
// whatever the ending. A watchdog process, started first, kills whatever
// quib processes the suite leaves if it dies, and sweeps its run root then.
#include <iostream>
#include <optional>
#include <stdexcept>
#include <string>

#include "fixtures/suite_configuration.hpp"
#include "harness/main.hpp"
#include "process/run.hpp"
#include "process/watchdog.hpp"
#include "support/remove_tree.hpp"
#include "support/run_root.hpp"

int main(int argc, char** argv) {
  process::start_watchdog([] {
    const auto problems = support::sweep_dead_runs();
    if (!problems.empty()) {
      std::cerr << "error: the directories of the dead run could not be removed completely:\n"
                << support::describe_problems(problems) << "\n";
    }
  });
  harness::MainOptions options;
  options.on_interrupt = [] { process::interrupt_runs(); };
  options.under_test = handoff_integration::executable_path();
  // Empty where the build system keeps its own record (Bazel).
  if (!handoff_integration::state_directory().empty()) options.state_directory = handoff_integration::state_directory();
  options.run_time_limit = handoff_integration::unbounded_run_limit();
  options.before_cases = []() -> std::optional<std::string> {
    try {
      support::run_root();
      return std::nullopt;
    } catch (const std::runtime_error& error) {
      return error.what();
    }
  };
  options.at_end = [] {
    const auto problems = support::remove_run_root();
    if (!problems.empty()) {
      std::cerr << "error: the run's directories could not be removed completely:\n"
                << support::describe_problems(problems) << "\n";
    }
  };
  return harness::main(argc, argv, harness::global_registry(), options);
}
