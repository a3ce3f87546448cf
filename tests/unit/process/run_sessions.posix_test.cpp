// POSIX only: a daemon that left the run's session for one of its own is
// still the run's, holding its output or not.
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

// became_sleep waits until process $1 runs "sleep 1000": it has left the
// session and let go of the pipes as its command line says, and shows that
// command line.
constexpr const char* prelude =
    R"sh(became_sleep() { until [ "$(tr '\0' ' ' </proc/$1/cmdline)" = "sleep 1000 " ]; do sleep 0.01; done; }; )sh";

struct SessionCase {
  const char* what;
  std::string script;  // prints the pids it expects left behind on stdout, and nothing else there
  std::chrono::milliseconds limit;
  bool output_held_open;
  const char* stderr_bytes;
};

void PrintTo(const SessionCase& c, std::ostream* out) { *out << c.what; }

class RunWithADaemon : public ::testing::TestWithParam<SessionCase> {};

TEST_P(RunWithADaemon, NamesAndKillsIt) {
  const SessionCase& c = GetParam();
  const std::optional<process::Finished> finished = run_within(shell(prelude + c.script).time_limit(c.limit), 180s);
  ASSERT_TRUE(finished.has_value()) << c.what << ": expected the run to return, still running after 180 s";
  EXPECT_EQ(finished->exit_code, 0) << c.what << ": " << describe(*finished);
  EXPECT_FALSE(finished->timed_out) << c.what << ": " << describe(*finished);
  EXPECT_EQ(finished->output_held_open, c.output_held_open) << c.what << ": " << describe(*finished);
  EXPECT_EQ(finished->stderr_bytes, c.stderr_bytes) << c.what << ": " << describe(*finished);

  const std::vector<pid_t> expected = pids_in(finished->stdout_bytes);
  std::set<pid_t> reported;
  for (const process::LeftProcess& left : finished->left_behind) {
    reported.insert(static_cast<pid_t>(left.pid));
    EXPECT_EQ(left.command_line, "sleep 1000") << c.what << ": process " << left.pid << ", " << describe(*finished);
    EXPECT_EQ(left.held_output, c.output_held_open) << c.what << ": process " << left.pid;
    EXPECT_TRUE(has_died(left.pid)) << c.what << ": process " << left.pid << " outlived its run";
  }
  EXPECT_EQ(reported, std::set<pid_t>(expected.begin(), expected.end()))
      << c.what << ": expected exactly the printed pids left behind, " << describe(*finished);
  for (const pid_t pid : expected) {
    if (!has_died(pid)) {
      ADD_FAILURE() << c.what << ": process " << pid << " outlived its run";
      ::kill(pid, SIGKILL);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Daemons, RunWithADaemon,
    ::testing::Values(SessionCase{"holding the pipes past the limit",
                                  "setsid sleep 1000 & became_sleep $!; echo $!; echo held >&2", 3000ms, true,
                                  "held\n"},
                      SessionCase{"that let go of the pipes is killed when the child ends",
                                  "setsid sleep 1000 </dev/null >/dev/null 2>&1 & became_sleep $!; echo $!", 120000ms,
                                  false, ""}));

}  // namespace
