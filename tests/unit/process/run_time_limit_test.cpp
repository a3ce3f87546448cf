// A time limit ends a child that runs too long.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <optional>
#include <ostream>
#include <string>

#include "child_helpers.hpp"
#include "process/run.hpp"

namespace {

using namespace std::chrono_literals;
using process_test::describe;
using process_test::shell;

struct LimitCase {
  const char* what;
  const char* script;
  std::chrono::milliseconds limit;
  bool timed_out;
  std::optional<int> exit_code;
  std::optional<int> signal;
  const char* stdout_bytes;
};

void PrintTo(const LimitCase& c, std::ostream* out) { *out << c.what; }

class RunWithTimeLimit : public ::testing::TestWithParam<LimitCase> {};

TEST_P(RunWithTimeLimit, EndsTheChildOnlyWhenTheLimitPasses) {
  const LimitCase& c = GetParam();
  const process::Finished finished = process::run(shell(c.script).time_limit(c.limit));
  EXPECT_EQ(finished.timed_out, c.timed_out) << c.what << ": " << describe(finished);
  EXPECT_EQ(finished.exit_code, c.exit_code) << c.what << ": " << describe(finished);
  EXPECT_EQ(finished.signal, c.signal) << c.what << ": " << describe(finished);
  EXPECT_EQ(finished.stdout_bytes, c.stdout_bytes) << c.what << ": " << describe(finished);
  EXPECT_FALSE(finished.output_held_open) << c.what << ": " << describe(finished);
  EXPECT_TRUE(finished.left_behind.empty()) << c.what << ": " << describe(finished);
}

INSTANTIATE_TEST_SUITE_P(
    Limits, RunWithTimeLimit,
    ::testing::Values(
        // The limit leaves the shell ample time to write before the kill.
        LimitCase{"never ends", "echo started; exec sleep 1000", 1500ms, true, std::nullopt, SIGKILL, "started\n"},
        LimitCase{"zero limit", "exec sleep 1000", 0ms, true, std::nullopt, SIGKILL, ""},
        LimitCase{"ends in time", "echo done; exit 4", 60000ms, false, 4, std::nullopt, "done\n"},
        LimitCase{"kills itself in time", "kill -KILL $$", 60000ms, false, std::nullopt, SIGKILL, ""}));

}  // namespace
