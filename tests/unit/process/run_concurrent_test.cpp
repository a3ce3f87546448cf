// Runs on several threads at once stay apart: each gets its own child's
// output and end.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "process/run.hpp"
#include "run_child.hpp"

namespace {

using namespace std::chrono_literals;
using process_test::child;
using process_test::describe;

// Four threads with eight runs each make 32 runs, each with a token and an exit code no other run
// has, so output or an exit status delivered to the wrong run shows up as a mismatch.
TEST(RunConcurrently, EachRunGetsItsOwnResult) {
  constexpr int threads = 4;
  constexpr int runs_per_thread = 8;
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t) {
    // t is captured by value because the loop changes it while earlier workers still run.
    workers.emplace_back([t] {
      for (int r = 0; r < runs_per_thread; ++r) {
        const std::string token = std::to_string(t) + "-" + std::to_string(r);
        // Codes run from 0 to 31, so the remainder never folds two runs together: thread 2, run 5
        // gives token "2-5" and code 21.
        const int code = (t * runs_per_thread + r) % 50;
        const process::Finished finished =
            process::run(child({"out", token, "err", token, "exit", std::to_string(code)}).time_limit(120s));
        EXPECT_FALSE(finished.timed_out) << token << ": " << describe(finished);
        EXPECT_EQ(finished.exit_code, code) << token << ": " << describe(finished);
        EXPECT_EQ(finished.stdout_bytes, token) << describe(finished);
        EXPECT_EQ(finished.stderr_bytes, token) << describe(finished);
      }
    });
  }
  for (std::thread& worker : workers) worker.join();
}

}  // namespace
