// Whatever the child does to itself, its relatives or the program running
// it, the run comes back within its limit and a short grace with an honest
// account, and nothing it started is left alive.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <exception>
#include <filesystem>
#include <fstream>
#include <future>
#include <optional>
#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "child_helpers.hpp"
#include "probe_program.hpp"
#include "process/run.hpp"
#include "support/files.hpp"
#include "support/scratch_directory.hpp"

using ::testing::HasSubstr;
using ::testing::Not;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using process_test::describe;
using process_test::has_died;
using process_test::pids_in;
using process_test::read_file;
using process_test::run_within;

// Past the limit, a run may take this long to stop, list and kill what is left.
constexpr auto grace = 5s;

// The pids a script wrote to its file, each on a line.
std::vector<pid_t> written_pids(const fs::path& file) { return pids_in(read_file(file)); }

// `sh -c SCRIPT sh FILE` with a limit of 60 s.
process::Command script_with_file(const std::string& script, const fs::path& file) {
  process::Command command("/bin/sh");
  command.args({"-c", script, "sh", file.string()});
  command.time_limit(60s);
  return command;
}

// The pids a run named as left behind.
std::set<std::int64_t> named_in(const process::Finished& finished) {
  std::set<std::int64_t> named;
  for (const process::LeftProcess& left : finished.left_behind) named.insert(left.pid);
  return named;
}

// Kills what a failed test left, so one failure does not hold up the rest.
void kill_all(const std::vector<pid_t>& pids) {
  for (const pid_t pid : pids) {
    if (pid > 1) ::kill(pid, SIGKILL);
  }
}

struct FaultCase {
  const char* what;
  std::string script;  // $1: a file to write the pids of what it starts to, one a line
  std::chrono::milliseconds limit;
  std::optional<int> exit_code;
  std::optional<int> signal;
  bool timed_out;
  bool output_held_open;
  std::size_t left;  // left_behind_count
  std::size_t output_cap = process::default_output_cap;
  bool left_held_output = false;  // what the left processes say of themselves
};

void PrintTo(const FaultCase& c, std::ostream* out) { *out << c.what; }

class RunUnderFault : public ::testing::TestWithParam<FaultCase> {};

TEST_P(RunUnderFault, ReturnsInTimeWithAnHonestAccountAndLeavesNothing) {
  const FaultCase& c = GetParam();
  const support::ScratchDirectory scratch{"run-fault-"};
  const fs::path pid_file = scratch.path() / "pids";
  process::Command command("/bin/sh");
  command.args({"-c", c.script, "sh", pid_file.string()});
  command.time_limit(c.limit).cap_output(c.output_cap);

  const auto start = std::chrono::steady_clock::now();
  const std::optional<process::Finished> finished = run_within(command, 120s);
  const auto took = std::chrono::steady_clock::now() - start;
  const std::vector<pid_t> started = written_pids(pid_file);
  if (!finished) kill_all(started);
  ASSERT_TRUE(finished.has_value()) << c.what << ": the run was still under way after 120 s";
  EXPECT_LT(took, c.limit + grace) << c.what << ": expected the run back within its limit and " << grace.count()
                                   << " s, " << describe(*finished);

  EXPECT_EQ(finished->exit_code, c.exit_code) << c.what << ": " << describe(*finished);
  EXPECT_EQ(finished->signal, c.signal) << c.what << ": " << describe(*finished);
  EXPECT_EQ(finished->timed_out, c.timed_out) << c.what << ": " << describe(*finished);
  EXPECT_EQ(finished->output_held_open, c.output_held_open) << c.what << ": " << describe(*finished);
  EXPECT_FALSE(finished->interrupted) << c.what << ": " << describe(*finished);
  EXPECT_EQ(finished->left_behind_count, c.left) << c.what << ": " << describe(*finished);
  EXPECT_EQ(finished->left_behind.size(), std::min(c.left, process::max_listed_left_processes))
      << c.what << ": " << describe(*finished);
  EXPECT_LE(finished->stdout_bytes.size(), c.output_cap) << c.what;
  EXPECT_LE(finished->stderr_bytes.size(), c.output_cap) << c.what;
  for (const process::LeftProcess& left : finished->left_behind) {
    EXPECT_LE(left.command_line.size(), process::max_left_command_line_bytes) << c.what;
    EXPECT_EQ(left.held_output, c.output_held_open || c.left_held_output) << c.what << ": process " << left.pid;
    EXPECT_TRUE(has_died(static_cast<pid_t>(left.pid))) << c.what << ": process " << left.pid << " outlived its run";
  }
  for (const pid_t pid : started) {
    EXPECT_TRUE(has_died(pid)) << c.what << ": process " << pid << " outlived its run";
  }
  kill_all(started);
}

// state_is waits until process $1 shows state $2 in /proc; became_sleep
// until it runs "sleep 1000" (so it has let go of the pipes as its command
// line says).
constexpr const char* wait_for_state =
    R"sh(state_is() { until grep -q "^State:.$2" /proc/$1/status 2>/dev/null; do sleep 0.01; done; }; )sh"
    R"sh(became_sleep() { until [ "$(tr '\0' ' ' </proc/$1/cmdline)" = "sleep 1000 " ]; do sleep 0.01; done; }; )sh";

std::string with_helpers(const std::string& script) { return wait_for_state + script; }

const std::string detached = " </dev/null >/dev/null 2>&1";

INSTANTIATE_TEST_SUITE_P(
    Faults, RunUnderFault,
    ::testing::Values(
        FaultCase{"a left process whose main thread exited while a thread lives 30 s",
                  with_helpers(std::string("'") + MAIN_THREAD_EXITS + "' 30" + detached +
                               " & echo $! >> \"$1\"; state_is $! Z"),
                  60000ms, 0, std::nullopt, false, false, 1},
        FaultCase{"a descendant that double-forks and calls setsid after closing the pipes",
                  "sh -c 'setsid sh -c \"echo \\$\\$ >> \\\"\\$1\\\"; exec sleep 1000\" sh \"$1\" &' sh \"$1\"" +
                      detached + "; until [ -s \"$1\" ]; do sleep 0.01; done; sleep 0.2",
                  60000ms, 0, std::nullopt, false, false, 1},
        FaultCase{"a grandchild holds the pipes until the limit",
                  "sh -c 'echo $$ >> \"$1\"; exec sleep 1000' sh \"$1\" & until [ -s \"$1\" ]; do sleep 0.01; done",
                  2000ms, 0, std::nullopt, false, true, 1},
        FaultCase{"200 children forked and left",
                  "i=0; while [ $i -lt 200 ]; do sleep 1000" + detached + " & echo $! >> \"$1\"; i=$((i + 1)); done",
                  60000ms, 0, std::nullopt, false, false, 200},
        FaultCase{"a stopped child left behind",
                  with_helpers("sleep 1000" + detached +
                               " & echo $! >> \"$1\"; became_sleep $!; kill -STOP $!; state_is $! T"),
                  60000ms, 0, std::nullopt, false, false, 1},
        FaultCase{"cat /dev/zero on both streams past the cap",
                  "cat /dev/zero & echo $! >> \"$1\"; exec cat /dev/zero >&2", 60000ms, std::nullopt, SIGKILL, false,
                  false, 1, std::size_t{1024} * 1024, true},
        FaultCase{"a grandchild stops the child", "sh -c 'kill -STOP $PPID'; echo never", 2000ms, std::nullopt, SIGKILL,
                  true, false, 0},
        FaultCase{"a grandchild kills the child, leaving a sibling",
                  "sleep 1000" + detached + " & echo $! >> \"$1\"; sh -c 'kill -KILL $PPID'; echo never", 60000ms,
                  std::nullopt, SIGKILL, false, false, 1}));

TEST(RunChain, LinksThatForkAndExitAreNamedAndKilledEveryTime) {
  // Each link writes its pid, starts the next one and exits at once: at the
  // end of the run the newest link may be half-started. Several runs, since
  // each end meets the chain at another point.
  for (int round = 0; round < 5; ++round) {
    const support::ScratchDirectory scratch{"run-chain-"};
    const fs::path pid_file = scratch.path() / "pids";
    const process::Command command = script_with_file(
        "CHAIN='echo $$ >> \"$F\"; sh -c \"$CHAIN\" & exit'; F=$1; export CHAIN F; "
        "sh -c \"$CHAIN\" </dev/null >/dev/null 2>&1 & "
        "until [ \"$(wc -l < \"$1\")\" -ge 20 ] 2>/dev/null; do sleep 0.01; done",
        pid_file);
    const std::optional<process::Finished> finished = run_within(command, 120s);
    const std::vector<pid_t> links = written_pids(pid_file);
    if (!finished) kill_all(links);
    ASSERT_TRUE(finished.has_value()) << "round " << round << ": the run was still under way after 120 s";
    EXPECT_EQ(finished->exit_code, 0) << "round " << round << ": " << describe(*finished);
    EXPECT_GE(finished->left_behind_count, 1u)
        << "round " << round << ": expected the chain's live links named, " << describe(*finished);
    EXPECT_EQ(finished->left_behind.size(), std::min(finished->left_behind_count, process::max_listed_left_processes))
        << "round " << round << ": " << describe(*finished);
    for (const process::LeftProcess& left : finished->left_behind) {
      EXPECT_THAT(left.command_line, ::testing::AnyOf(HasSubstr("CHAIN"), ::testing::Eq("[sh]")))
          << "round " << round << ": process " << left.pid << ", " << describe(*finished);
      EXPECT_TRUE(has_died(static_cast<pid_t>(left.pid))) << "round " << round << ": process " << left.pid;
    }
    for (const pid_t pid : links) {
      EXPECT_TRUE(has_died(pid)) << "round " << round << ": link " << pid << " outlived its run";
    }
    kill_all(links);
  }
}

TEST(RunAsChild, TheChildIsThisProcessesOwnChildInASessionWithoutTerminal) {
  // Fields 6 and 7 of /proc/PID/stat: the session and the controlling terminal.
  const process::Finished finished =
      process::run(process_test::shell("echo $$ $PPID $(cut -d' ' -f6,7 /proc/$$/stat)").time_limit(60s));
  ASSERT_EQ(finished.exit_code, 0) << describe(finished);
  const std::vector<pid_t> fields = pids_in(finished.stdout_bytes);
  ASSERT_EQ(fields.size(), 4u) << describe(finished);
  EXPECT_EQ(fields[1], ::getpid()) << "expected the child's parent to be this process";
  EXPECT_EQ(fields[2], fields[0]) << "expected the child to lead a session of its own";
  EXPECT_EQ(fields[3], 0) << "expected the child to have no controlling terminal";
}

TEST(RunAsChild, NoCommandLineOfTheRunHoldsTheEnvironment) {
  const std::string secret = "tok-5e3c7a9f1d2b48e6a0c4b7d9e2f1a3c5";
  ASSERT_EQ(::setenv("RUN_FAULTS_INHERITED_TOKEN", secret.c_str(), 1), 0);
  process::Command command = process_test::shell("sleep 1000 </dev/null >/dev/null 2>&1 & exec sleep 1");
  command.env("RUN_FAULTS_ADDED_TOKEN", secret + "-added").time_limit(60s);
  auto pending = std::async(std::launch::async, [command] { return process::run(command); });
  // While the run is under way: no process of this machine shows the values
  // among its arguments, while the child's environment holds both.
  std::this_thread::sleep_for(300ms);
  std::vector<std::string> showing;
  bool child_has_them = false;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string command_line = read_file(entry.path() / "cmdline");
    if (command_line.find(secret) != std::string::npos) showing.push_back(name + ": " + command_line);
    const std::string environment = read_file(entry.path() / "environ");
    if (command_line.find("sleep") == 0 &&
        environment.find("RUN_FAULTS_INHERITED_TOKEN=" + secret) != std::string::npos &&
        environment.find("RUN_FAULTS_ADDED_TOKEN=" + secret + "-added") != std::string::npos) {
      child_has_them = true;
    }
  }
  const process::Finished finished = pending.get();
  ::unsetenv("RUN_FAULTS_INHERITED_TOKEN");
  EXPECT_EQ(showing, std::vector<std::string>{}) << "expected no command line to hold the variables' values";
  EXPECT_TRUE(child_has_them) << "expected the run's processes to have both variables in their environment";
  EXPECT_EQ(finished.exit_code, 0) << describe(finished);
  EXPECT_EQ(finished.left_behind_count, 1u) << describe(finished);
}

TEST(RunAsChild, AnEnvironmentOfOneAndAHalfMegabytesReachesTheChild) {
  // Fifteen variables of 100 kB: one text of the environment may not pass 128 KiB.
  process::Command command = process_test::shell("env | grep '^BIG_' | wc -c");
  for (int i = 0; i < 15; ++i) command.env("BIG_" + std::to_string(i), std::string(std::size_t{100} * 1000, 'x'));
  const process::Finished finished = process::run(command.time_limit(60s));
  EXPECT_EQ(finished.exit_code, 0) << describe(finished);
  // Each line "BIG_N=", the value and a line break.
  EXPECT_EQ(finished.stdout_bytes, std::to_string(10 * (6 + 100 * 1000 + 1) + 5 * (7 + 100 * 1000 + 1)) + "\n")
      << describe(finished);
}

TEST(RunBeside, RunsUnderWayTogetherNeverTakeEachOthersProcesses) {
  // A runs first and keeps a daemon in a session of its own; many short
  // runs beside it end meanwhile. A's daemon must live until A ends.
  const support::ScratchDirectory scratch{"run-beside-"};
  const fs::path pid_file = scratch.path() / "pids";
  process::Command first("/bin/sh");
  first.args({"-c",
              "setsid sleep 1000 </dev/null >/dev/null 2>&1 & d=$!; echo $d > \"$1\"; sleep 2; "
              "if kill -0 $d; then echo alive; else echo gone; fi",
              "sh", pid_file.string()});
  first.time_limit(60s);
  auto pending = std::async(std::launch::async, [first] { return process::run(first); });
  for (int i = 0; i < 20; ++i) process::run(process_test::shell("true").time_limit(60s));
  const process::Finished finished = pending.get();
  EXPECT_EQ(finished.stdout_bytes, "alive\n") << describe(finished);
  EXPECT_EQ(finished.left_behind_count, 1u) << describe(finished);
  for (const pid_t pid : written_pids(pid_file)) EXPECT_TRUE(has_died(pid)) << "process " << pid;
}

TEST(RunBeside, AGrandchildThatLeftItsSessionWhileItsParentLivedIsTakenByItsOwnRun) {
  // Its parent ties it to the run from the start: it is named and killed
  // when its run ends, not left to an older run still under way beside it.
  const support::ScratchDirectory scratch{"run-grandchild-"};
  const fs::path pid_file = scratch.path() / "pids";
  const fs::path done = scratch.path() / "done";
  const process::Command older = script_with_file("until [ -e \"$1\" ]; do sleep 0.01; done", done);
  // Under way until the other run has ended.
  auto older_run = std::async(std::launch::async, [older] { return process::run(older); });
  std::this_thread::sleep_for(100ms);  // a later start than the older run's, in ticks
  const process::Finished finished = process::run(script_with_file(
      std::string(wait_for_state) +
          "sh -c 'setsid sleep 1000 </dev/null >/dev/null 2>&1 & echo $! > \"$1\"; exec sleep 1000' sh "
          "\"$1\" </dev/null >/dev/null 2>&1 & "
          "until [ -s \"$1\" ]; do sleep 0.01; done; became_sleep $(cat \"$1\")",
      pid_file));
  const std::vector<pid_t> grandchild = written_pids(pid_file);
  ASSERT_EQ(grandchild.size(), 1u) << describe(finished);
  const bool died_with_its_run = has_died(grandchild[0]);
  const std::set<std::int64_t> named = named_in(finished);
  kill_all(grandchild);
  support::write_file(done, "");
  older_run.get();
  EXPECT_TRUE(died_with_its_run) << "the grandchild outlived its run: " << describe(finished);
  EXPECT_TRUE(named.contains(grandchild[0]))
      << "expected the grandchild " << grandchild[0] << " named, " << describe(finished);
  EXPECT_EQ(finished.left_behind_count, 2u) << "expected the grandchild and its parent, " << describe(finished);
}

TEST(RunBeside, AnOrphanThatLeftItsSessionIsTakenByTheLastRunThatMayOwnIt) {
  // Without control groups an orphan in a session of its own ties to no
  // run: it is the last-ending of the runs under way when it started to kill
  // it. With them its own run takes it (RunCharge.*); killed it is either way.
  const support::ScratchDirectory scratch{"run-orphan-"};
  const fs::path pid_file = scratch.path() / "pids";
  auto long_run =
      std::async(std::launch::async, [] { return process::run(process_test::shell("sleep 3").time_limit(60s)); });
  std::this_thread::sleep_for(100ms);  // a later start than the long run's, in ticks
  const process::Finished left = process::run(
      script_with_file("sh -c 'setsid sh -c \"echo \\$\\$ > \\\"\\$1\\\"; exec sleep 1000\" sh \"$1\" &' sh \"$1\" "
                       "</dev/null >/dev/null 2>&1; until [ -s \"$1\" ]; do sleep 0.01; done; sleep 0.3",
                       pid_file));
  const std::vector<pid_t> orphan = written_pids(pid_file);
  ASSERT_EQ(orphan.size(), 1u) << describe(left);
  const process::Finished long_finished = long_run.get();
  const std::set<std::int64_t> taken = named_in(long_finished);
  EXPECT_TRUE(taken.contains(orphan[0]) || has_died(orphan[0]))
      << "expected the long run to take the orphan; " << describe(left) << " " << describe(long_finished);
  EXPECT_TRUE(has_died(orphan[0])) << "the orphan outlived every run that may own it";
  kill_all(orphan);
}

TEST(RunnerFault, AFailureOfTheRunnersOwnMachineryIsNoStartFailure) {
  rlimit before{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &before), 0);
  rlimit tight = before;
  tight.rlim_cur = 3;  // no descriptor past the standard streams can be made
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &tight), 0);
  std::exception_ptr thrown;
  try {
    process::run(process_test::shell("true"));
  } catch (...) {
    thrown = std::current_exception();
  }
  // Back to the usual limit before anything else (a sanitizer's runtime
  // included) needs a descriptor.
  ::setrlimit(RLIMIT_NOFILE, &before);
  std::string caught = "nothing";
  try {
    if (thrown) std::rethrow_exception(thrown);
  } catch (const process::RunnerFault& fault) {
    caught = std::string("RunnerFault: ") + fault.what();
  } catch (const std::exception& other) {
    caught = std::string("another exception: ") + other.what();
  }
  EXPECT_EQ(caught.rfind("RunnerFault: the runner cannot create a pipe: ", 0), 0u) << caught;
}

TEST(RunAsChild, AChildOfAProgramWithATerminalHasNone) {
  const support::ScratchDirectory scratch{"run-tty-"};
  const process_test::ProbeRun probe = process_test::run_marked({RUN_PROBE, "tty"}, scratch.path() / "out", 60s);
  ASSERT_TRUE(probe.status && WIFEXITED(*probe.status) && WEXITSTATUS(*probe.status) == 0)
      << probe.status.value_or(-1) << " " << probe.output;
  EXPECT_EQ(probe.output.rfind("probe_tty=", 0), 0u) << probe.output;
  EXPECT_THAT(probe.output, Not(HasSubstr("probe_tty=0 "))) << "the probe took no terminal: " << probe.output;
  EXPECT_THAT(probe.output, HasSubstr(" child_tty=0 child_opened_tty=no\n"));
}

}  // namespace
