// A run is everything the child and its descendants write until both pipes
// reach their end, bounded by the time limit; whatever the child started and
// left running is then reported and killed, even if it left the child's
// process group or session.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "child_helpers.hpp"
#include "process/run.hpp"

namespace {

using namespace std::chrono_literals;
using process_test::describe;
using process_test::has_died;
using process_test::pids_in;
using process_test::run_within;
using process_test::shell;

// Shell functions for the scripts below. became_sleep waits until process
// $1 runs "sleep 1000" (it has left the group or session and let go of the
// pipes as its command line says, and shows that command line); a child
// that ends sooner leaves its run nothing else to wait for.
constexpr const char* prelude =
    R"sh(became_sleep() { until [ "$(tr '\0' ' ' </proc/$1/cmdline)" = "sleep 1000 " ]; do sleep 0.01; done; }; )sh";

struct DescendantCase {
  const char* what;
  std::string script;  // prints the pids it expects left behind on stdout, and nothing else there
  std::optional<std::chrono::milliseconds> limit;
  std::optional<int> exit_code;
  bool timed_out;
  bool output_held_open;
  const char* stderr_bytes;
};

void PrintTo(const DescendantCase& c, std::ostream* out) { *out << c.what; }

class RunWithDescendants : public ::testing::TestWithParam<DescendantCase> {};

TEST_P(RunWithDescendants, ReadsUntilTheEndThenReportsAndKillsWhatIsLeft) {
  const DescendantCase& c = GetParam();
  process::Command command = shell(prelude + c.script);
  if (c.limit) command.time_limit(*c.limit);
  // Well below the 1000 s the sleeps would hold the run up, well above the
  // limits given.
  const std::optional<process::Finished> finished = run_within(command, 60s);
  ASSERT_TRUE(finished.has_value()) << c.what << ": expected the run to return, still running after 60 s";
  EXPECT_EQ(finished->exit_code, c.exit_code) << c.what << ": " << describe(*finished);
  EXPECT_EQ(finished->timed_out, c.timed_out) << c.what << ": " << describe(*finished);
  EXPECT_EQ(finished->output_held_open, c.output_held_open) << c.what << ": " << describe(*finished);
  EXPECT_FALSE(finished->interrupted) << c.what << ": " << describe(*finished);
  EXPECT_EQ(finished->stderr_bytes, c.stderr_bytes) << c.what << ": " << describe(*finished);

  const std::vector<pid_t> expected = pids_in(finished->stdout_bytes);
  std::set<pid_t> reported;
  for (const process::LeftProcess& left : finished->left_behind) {
    reported.insert(static_cast<pid_t>(left.pid));
    EXPECT_EQ(left.command_line, "sleep 1000") << c.what << ": process " << left.pid << ", " << describe(*finished);
    // Killed and reaped before run() returned: not even a zombie is left.
    EXPECT_TRUE(has_died(left.pid)) << c.what << ": process " << left.pid << " outlived its run";
  }
  EXPECT_EQ(reported, std::set<pid_t>(expected.begin(), expected.end()))
      << c.what << ": expected exactly the printed pids left behind, " << describe(*finished);
  EXPECT_EQ(finished->left_behind.size(), reported.size())
      << c.what << ": a pid reported twice, " << describe(*finished);
  for (const pid_t pid : expected) {
    if (!has_died(pid)) {
      ADD_FAILURE() << c.what << ": process " << pid << " outlived its run";
      ::kill(pid, SIGKILL);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Descendants, RunWithDescendants,
    ::testing::Values(
        DescendantCase{"a background process writes after the child exited",
                       "(sleep 0.3; echo late >&2) & echo early >&2; exit 42", 60000ms, 42, false, false,
                       "early\nlate\n"},
        DescendantCase{"the same without a limit", "(sleep 0.3; echo late >&2) & echo early >&2", std::nullopt, 0,
                       false, false, "early\nlate\n"},
        DescendantCase{"a daemon in a session of its own holds the pipes past the limit",
                       "setsid sleep 1000 & became_sleep $!; echo $!; echo held >&2", 3000ms, 0, false, true, "held\n"},
        DescendantCase{"a background process in the group holds the pipes past the limit",
                       "sleep 1000 & became_sleep $!; echo $!", 3000ms, 0, false, true, ""},
        DescendantCase{"a daemon that let go of the pipes is killed when the child ends",
                       "setsid sleep 1000 </dev/null >/dev/null 2>&1 & became_sleep $!; echo $!", 120000ms, 0, false,
                       false, ""},
        DescendantCase{"a grandchild orphaned by a double fork",
                       "p=$(sh -c 'sleep 1000 </dev/null >/dev/null 2>&1 & echo $!'); became_sleep $p; echo $p",
                       120000ms, 0, false, false, ""},
        DescendantCase{"a child killed at the limit is no descendant, what it started is",
                       "sleep 1000 </dev/null >/dev/null 2>&1 & became_sleep $!; echo $!; exec sleep 1000", 5000ms,
                       std::nullopt, true, false, ""}));

}  // namespace
