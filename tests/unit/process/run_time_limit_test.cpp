// A time limit ends a child that runs too long, and only such a child.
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

// One row: the steps the child is given, its limit and what the run must then report. exit_code is
// compared only where timed_out is false; stdout_bytes counts in both outcomes.
struct LimitCase {
  const char* what;
  Steps steps;
  std::chrono::milliseconds limit;
  bool timed_out;                // and then killed by the runner
  std::optional<int> exit_code;  // when it ended in time
  const char* stdout_bytes;
};

// gtest finds this overload by argument lookup and shows the row's text instead of the struct's
// raw bytes.
void PrintTo(const LimitCase& c, std::ostream* out) { *out << c.what; }

class RunWithTimeLimit : public ::testing::TestWithParam<LimitCase> {};

TEST_P(RunWithTimeLimit, EndsTheChildOnlyWhenTheLimitPasses) {
  const LimitCase& c = GetParam();
  // The outer bound of 120 s is twice the longest limit in the table, 60 s, so a run that its own
  // limit fails to end shows up as an empty optional.
  const std::optional<process::Finished> finished = process_test::run_within(child(c.steps).time_limit(c.limit), 120s);
  ASSERT_TRUE(finished.has_value()) << c.what << ": expected the run to return, still running after 120 s";
  EXPECT_EQ(finished->timed_out, c.timed_out) << c.what << ": " << describe(*finished);
  if (c.timed_out) {
    EXPECT_TRUE(killed_by_runner(*finished)) << c.what << ": " << describe(*finished);
  } else {
    EXPECT_EQ(finished->exit_code, c.exit_code) << c.what << ": " << describe(*finished);
    EXPECT_EQ(finished->signal, std::nullopt) << c.what << ": " << describe(*finished);
  }
  // Output written before a kill must still be delivered: "never ends" is killed at 10000 ms and
  // yet yields "started\n".
  EXPECT_EQ(finished->stdout_bytes, c.stdout_bytes) << c.what << ": " << describe(*finished);
  EXPECT_FALSE(finished->output_held_open) << c.what << ": " << describe(*finished);
  EXPECT_FALSE(finished->interrupted) << c.what << ": " << describe(*finished);
  EXPECT_TRUE(finished->left_behind.empty()) << c.what << ": " << describe(*finished);
}

// A limit of 0 ms counts as a limit that has passed, not as no limit: the hanging child must come
// back timed out.
INSTANTIATE_TEST_SUITE_P(Limits, RunWithTimeLimit,
                         ::testing::Values(
                             // The limit leaves the child ample time to write before the kill.
                             LimitCase{
                                 "never ends", {"out", "started\\n", "hang"}, 10000ms, true, std::nullopt, "started\n"},
                             LimitCase{"zero limit", {"hang"}, 0ms, true, std::nullopt, ""},
                             LimitCase{"ends in time", {"out", "done\\n", "exit", "4"}, 60000ms, false, 4, "done\n"}));

}  // namespace
