// The suite's entry point: everything else belongs to the harness, which on
// SIGINT or SIGTERM has the runner stop the quib processes under way, names
// the quib under test in every report, and keeps its state in the build tree.
#include "harness/main.hpp"
#include "fixtures/suite_configuration.hpp"
#include "process/run.hpp"

int main(int argc, char** argv) {
  harness::MainOptions options;
  options.on_interrupt = [] { process::interrupt_runs(); };
  options.under_test = handoff_integration::executable_path();
  options.state_directory = handoff_integration::state_directory();
  return harness::main(argc, argv, harness::global_registry(), options);
}
