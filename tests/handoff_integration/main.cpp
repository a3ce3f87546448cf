// The suite's entry point: everything else belongs to the harness, which on
// SIGINT or SIGTERM has the runner stop the quib processes under way. A
// watchdog process, started first, kills whatever quib processes the suite
// leaves if it dies.
#include "harness/main.hpp"
#include "process/run.hpp"
#include "process/watchdog.hpp"

int main(int argc, char** argv) {
  process::start_watchdog();
  harness::MainOptions options;
  options.on_interrupt = [] { process::interrupt_runs(); };
  return harness::main(argc, argv, harness::global_registry(), options);
}
