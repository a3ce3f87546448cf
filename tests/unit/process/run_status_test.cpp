// How a child's end is reported, and what it starts with on its input.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <ostream>
#include <string>

#include "process/run.hpp"
#include "run_child.hpp"

namespace {

using namespace std::chrono_literals;
using process_test::child;
using process_test::describe;
using process_test::killed_by_runner;
using process_test::Steps;

// The parameter is the code the child is told to exit with. It must come back unchanged, with no
// signal and no timeout beside it.
class RunReportsExitCode : public ::testing::TestWithParam<int> {};

TEST_P(RunReportsExitCode, AsItWasGiven) {
  const int code = GetParam();
  const process::Finished finished = process::run(child({"exit", std::to_string(code)}).time_limit(60s));
  EXPECT_EQ(finished.exit_code, code) << describe(finished);
  EXPECT_EQ(finished.signal, std::nullopt) << describe(finished);
  EXPECT_FALSE(finished.timed_out) << describe(finished);
}

// 0 and 255 are the ends of the range a POSIX exit status keeps: only the low eight bits survive,
// so 256 would come back as 0.
INSTANTIATE_TEST_SUITE_P(Codes, RunReportsExitCode, ::testing::Values(0, 1, 3, 42, 255));

TEST(RunInput, ChildReadsEndOfInputAtOnce) {
  // The limit only bounds the test if standard input were left open.
  const process::Finished finished = process::run(child({"stdin"}).time_limit(60s));
  EXPECT_FALSE(finished.timed_out) << "expected the child to see end of input at once: " << describe(finished);
  EXPECT_EQ(finished.exit_code, 0) << describe(finished);
  EXPECT_EQ(finished.stdout_bytes, "0") << describe(finished);
}

// A child that closes its output early: the run still waits for its end.
struct ClosedCase {
  const char* what;
  Steps steps;
  std::chrono::milliseconds limit;
  bool timed_out;
  std::optional<int> exit_code;  // absent: killed by the runner
};

void PrintTo(const ClosedCase& c, std::ostream* out) { *out << c.what; }

class RunAfterOutputClosed : public ::testing::TestWithParam<ClosedCase> {};

TEST_P(RunAfterOutputClosed, EndsWithTheChildNotWithItsOutput) {
  const ClosedCase& c = GetParam();
  const process::Finished finished = process::run(child(c.steps).time_limit(c.limit));
  EXPECT_EQ(finished.timed_out, c.timed_out) << c.what << ": " << describe(finished);
  // A case without an exit code expects the runner's own kill, so it needs a limit the child is
  // sure to pass.
  if (c.exit_code) {
    EXPECT_EQ(finished.exit_code, c.exit_code) << c.what << ": " << describe(finished);
  } else {
    EXPECT_TRUE(killed_by_runner(finished)) << c.what << ": " << describe(finished);
  }
  // What was written before the close must be kept, although the run goes on long after it.
  EXPECT_EQ(finished.stdout_bytes, "before\n") << c.what << ": " << describe(finished);
  EXPECT_EQ(finished.stderr_bytes, "") << c.what << ": " << describe(finished);
  EXPECT_FALSE(finished.output_held_open) << c.what << ": " << describe(finished);
  EXPECT_EQ(finished.left_behind_count, 0u) << c.what << ": " << describe(finished);
}

// In the first case the child outlives its output and then exits with 7; a run that took the end
// of output for the end of the child would not have that code yet. In the second nothing ends the
// child but the 2000 ms limit, so timed_out is true and there is no exit code to compare.
INSTANTIATE_TEST_SUITE_P(
    Closed, RunAfterOutputClosed,
    ::testing::Values(
        ClosedCase{"ends a while later", {"out", "before\\n", "close", "sleep", "300", "exit", "7"}, 60000ms, false, 7},
        ClosedCase{"never ends", {"out", "before\\n", "close", "hang"}, 2000ms, true, std::nullopt}));

}  // namespace
