// A small test program for the interruption tests: its cases hold temporary
// directories under TMPDIR while they wait on a child or on themselves, and
// mark when they are under way so that the test knows when to interrupt.
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "harness/check.hpp"
#include "harness/main.hpp"
#include "harness/registry.hpp"
#include "harness/release_failure.hpp"
#include "process/run.hpp"
#include "support/run_root.hpp"
#include "support/scratch_directory.hpp"

namespace {

// Runs a child that marks itself started in `directory`, then sleeps.
void sleep_in_child(const support::ScratchDirectory& directory) {
  process::Command command("/bin/sh");
  command.args({"-c", "touch \"$1/started\" && exec sleep 20", "sh", directory.path().string()});
  command.time_limit(std::chrono::seconds(20));
  const process::Finished finished = harness::check_step([&] { return process::run(command); }, "failed to run sh");
  harness::check(finished.exit_code == 0, "the sleeping child was stopped before its end");
}

}  // namespace

HARNESS_CASE(a_quick) {}
HARNESS_CASE(b_quick) {}

HARNESS_CASE(c_spawns_sleep) {
  const support::ScratchDirectory directory(support::temporary_directory(), "probe_", harness::fail_at_release);
  sleep_in_child(directory);
}

HARNESS_CASE(d_spawns_sleep) {
  const support::ScratchDirectory directory(support::temporary_directory(), "probe_", harness::fail_at_release);
  sleep_in_child(directory);
}

// Waits on nothing the interruption can stop: ends by itself after 20 s.
HARNESS_CASE(e_sleeps_in_process) {
  const support::ScratchDirectory directory(support::temporary_directory(), "probe_", harness::fail_at_release);
  std::ofstream(directory.path() / "started") << "started\n";
  std::this_thread::sleep_for(std::chrono::seconds(20));
}

// For the test-discovery script: a reason that CMake lists and bracket
// arguments would break if it were pasted in raw.
HARNESS_IGNORED_CASE(f_ignored, "needs a fixture; not yet ]=] written") {}

int main(int argc, char** argv) {
  harness::MainOptions options;
  options.on_interrupt = [] { process::interrupt_runs(); };
  return harness::main(argc, argv, harness::global_registry(), options);
}
