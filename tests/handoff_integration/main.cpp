// The suite's entry point: everything else belongs to the harness, which on
// SIGINT or SIGTERM has the runner stop the quib processes under way.
#include "harness/main.hpp"
#include "process/run.hpp"

int main(int argc, char** argv) {
  harness::MainOptions options;
  options.on_interrupt = [] { process::interrupt_runs(); };
  return harness::main(argc, argv, harness::global_registry(), options);
}
