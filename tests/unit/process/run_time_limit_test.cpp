// A time limit ends a child that runs too long, and what a child leaves
// behind never holds a run up or outlives it.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <future>
#include <optional>
#include <ostream>
#include <string>

#include "child_helpers.hpp"
#include "process/run.hpp"

namespace {

using namespace std::chrono_literals;
using process_test::describe;
using process_test::dies_within;
using process_test::pid_in;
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
}

INSTANTIATE_TEST_SUITE_P(
    Limits, RunWithTimeLimit,
    ::testing::Values(
        // The limit leaves the shell ample time to write before the kill.
        LimitCase{"never ends", "echo started; exec sleep 1000", 1500ms, true, std::nullopt, SIGKILL, "started\n"},
        LimitCase{"zero limit", "exec sleep 1000", 0ms, true, std::nullopt, SIGKILL, ""},
        LimitCase{"ends in time", "echo done; exit 4", 60000ms, false, 4, std::nullopt, "done\n"},
        LimitCase{"kills itself in time", "kill -KILL $$", 60000ms, false, std::nullopt, SIGKILL, ""}));

// Runs on another thread, so that a run that fails to return in `bound`
// fails the test instead of hanging it. The children these tests start all
// end on their own in the end, so the thread is always joined.
std::optional<process::Finished> run_within(const process::Command& command, std::chrono::seconds bound) {
  auto pending = std::async(std::launch::async, [command] { return process::run(command); });
  if (pending.wait_for(bound) != std::future_status::ready) return std::nullopt;
  return pending.get();
}

struct LeftBehindCase {
  const char* what;
  const char* script;  // prints the pid of the background process first
  std::optional<std::chrono::milliseconds> limit;
  bool timed_out;
};

void PrintTo(const LeftBehindCase& c, std::ostream* out) { *out << c.what; }

class RunWithBackgroundChild : public ::testing::TestWithParam<LeftBehindCase> {};

TEST_P(RunWithBackgroundChild, KillsItWithTheGroupAndReturns) {
  const LeftBehindCase& c = GetParam();
  process::Command command = shell(c.script);
  if (c.limit) command.time_limit(*c.limit);
  const std::optional<process::Finished> finished = run_within(command, 60s);
  ASSERT_TRUE(finished.has_value()) << c.what << ": expected the run to return while the background sleep "
                                    << "holds its pipes, but it was still running after 60 s";
  EXPECT_EQ(finished->timed_out, c.timed_out) << c.what << ": " << describe(*finished);
  const std::optional<pid_t> background = pid_in(finished->stdout_bytes);
  ASSERT_TRUE(background.has_value()) << c.what << ": expected the pid of the background sleep, saw "
                                      << describe(*finished);
  EXPECT_TRUE(dies_within(*background, 10s))
      << c.what << ": expected background process " << *background << " to be killed with the group";
  ::kill(*background, SIGKILL);  // in case it was not
}

INSTANTIATE_TEST_SUITE_P(
    LeftBehind, RunWithBackgroundChild,
    ::testing::Values(LeftBehindCase{"child ends, no limit", "sleep 90 & echo $!", std::nullopt, false},
                      LeftBehindCase{"child ends within the limit", "sleep 90 & echo $!", 120000ms, false},
                      LeftBehindCase{"child killed at the limit", "sleep 90 & echo $!; exec sleep 90", 1500ms,
                                     true}));

TEST(RunWithTimeLimitAndDetachedChild, StopsReadingShortlyAfterTheLimit) {
  // A process in a session of its own is out of the group's reach; it keeps
  // the pipes open for 90 s, far past the limit. The shell waits until the
  // new session exists (field 6 of /proc/PID/stat), so the group kill when the
  // shell ends cannot catch the process before it leaves.
  process::Command command = shell(
      "setsid sleep 90 & detached=$!; "
      "while [ \"$(cut -d' ' -f6 /proc/$detached/stat)\" != $detached ]; do sleep 0.01; done; "
      "echo $detached");
  command.time_limit(3s);
  const std::optional<process::Finished> finished = run_within(command, 60s);
  ASSERT_TRUE(finished.has_value())
      << "expected the run to return soon after its 3 s limit, but it was still running after 60 s";
  if (const std::optional<pid_t> detached = pid_in(finished->stdout_bytes)) ::kill(*detached, SIGKILL);
}

}  // namespace
