// Whatever happens to the program that runs a child (run_probe under a
// watchdog, as the suite runs), or to the processes guarding it, nothing a
// run started outlives it for long, and whoever waits for the program is
// never left waiting.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "child_helpers.hpp"
#include "probe_program.hpp"
#include "support/scratch_directory.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using process_test::dies_within;
using process_test::pids_in;
using process_test::read_file;

// A killed program's processes are gone within this; so is the wait of
// whoever started it.
constexpr auto bound = 10s;

std::string joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += "\n  " + line;
  return text.empty() ? " none" : text;
}

// Field 4 of /proc/PID/stat (the name in field 2 holds no space here).
pid_t parent_of(pid_t pid) {
  std::istringstream stat(read_file("/proc/" + std::to_string(pid) + "/stat"));
  std::string field;
  for (int i = 0; i < 4 && stat >> field; ++i) {
  }
  return static_cast<pid_t>(std::stol(field.empty() ? "0" : field));
}

std::vector<pid_t> wait_for_pids(const fs::path& file, std::chrono::seconds limit) {
  const auto give_up = std::chrono::steady_clock::now() + limit;
  for (;;) {
    std::vector<pid_t> pids = pids_in(read_file(file));
    if (pids.size() == 3 || std::chrono::steady_clock::now() >= give_up) return pids;
    std::this_thread::sleep_for(10ms);
  }
}

// What a SIGKILL from outside hits: the program sees the run's child as its
// child; the watchdog is the program's parent; the front is what the caller
// started.
enum class Target { front_group, front, program, watchdog, watchdog_group };

struct Ending {
  const char* what;
  Target target;
};

void PrintTo(const Ending& c, std::ostream* out) { *out << c.what; }

class RunWhenTheProgramIsKilled : public ::testing::TestWithParam<Ending> {};

TEST_P(RunWhenTheProgramIsKilled, NothingOfItsRunsIsLeftAndItsCallerIsNotKeptWaiting) {
  const Ending& c = GetParam();
  const support::ScratchDirectory scratch{"run-killed-"};
  const fs::path pid_file = scratch.path() / "pids";
  const process_test::Marker marker = process_test::unique_marker();
  const pid_t front =
      process_test::start_marked({RUN_PROBE, "hold", pid_file.string()}, scratch.path() / "out", marker, true);
  ASSERT_GT(front, 0) << "cannot start " << RUN_PROBE;
  // The child, a daemon in a session of its own and a background process.
  const std::vector<pid_t> started = wait_for_pids(pid_file, 60s);
  if (started.size() != 3) process_test::kill_marked(marker);
  ASSERT_EQ(started.size(), 3u) << c.what << ": the run's child never wrote its pids";
  const pid_t program = parent_of(started[0]);
  const pid_t watchdog = parent_of(program);
  ASSERT_GT(program, 1) << c.what;
  ASSERT_GT(watchdog, 1) << c.what;
  // Where runs get control groups, the program's directory of them is there
  // now and must go with the program.
  const bool grouped = !process_test::run_group_directories_of(program).empty();

  switch (c.target) {
    case Target::front_group: ::kill(-front, SIGKILL); break;  // as `timeout -s KILL` ends what it started
    case Target::front: ::kill(front, SIGKILL); break;
    case Target::program: ::kill(program, SIGKILL); break;
    case Target::watchdog: ::kill(watchdog, SIGKILL); break;
    case Target::watchdog_group: ::kill(-::getpgid(watchdog), SIGKILL); break;
  }
  const std::optional<int> status = process_test::wait_within(front, bound);
  const std::vector<std::string> left = process_test::marked_after(marker, bound);
  process_test::kill_marked(marker);
  if (!status) ::waitpid(front, nullptr, 0);
  EXPECT_TRUE(status.has_value()) << c.what << ": the program's front was still there " << bound.count()
                                  << " s after the kill";
  EXPECT_TRUE(left.empty()) << c.what << ": expected nothing the program led to alive " << bound.count()
                            << " s after the kill, found:" << joined(left);
  if (grouped) {
    std::vector<std::string> groups_left;
    for (const fs::path& directory : process_test::run_group_directories_of(program)) {
      groups_left.push_back(directory.string());
    }
    EXPECT_TRUE(groups_left.empty()) << c.what << ": expected the program's control groups removed once it was "
                                     << "killed, found:" << joined(groups_left);
  }
}

INSTANTIATE_TEST_SUITE_P(Endings, RunWhenTheProgramIsKilled,
                         ::testing::Values(Ending{"SIGKILL to the process group the caller started",
                                                  Target::front_group},
                                           Ending{"SIGKILL to the process the caller started", Target::front},
                                           Ending{"SIGKILL to the program alone", Target::program},
                                           Ending{"SIGKILL to the program's watchdog alone", Target::watchdog},
                                           Ending{"SIGKILL to the watchdog's process group", Target::watchdog_group}));

struct ProgramFault {
  const char* what;
  const char* script;
  bool program_dies;  // by SIGKILL; otherwise the run returns normally
};

void PrintTo(const ProgramFault& c, std::ostream* out) { *out << c.what; }

class RunWhileTheProgramIsHit : public ::testing::TestWithParam<ProgramFault> {};

TEST_P(RunWhileTheProgramIsHit, NothingOutlivesTheRunOrTheProgram) {
  const ProgramFault& c = GetParam();
  const support::ScratchDirectory scratch{"run-program-fault-"};
  const fs::path pid_file = scratch.path() / "pids";
  const std::string script = std::string("sleep 1000 </dev/null >/dev/null 2>&1 & echo $! >> \"$1\"; ") +
                             "setsid sleep 1000 </dev/null >/dev/null 2>&1 & echo $! >> \"$1\"; " + c.script;
  const auto start = std::chrono::steady_clock::now();
  const process_test::ProbeRun probe =
      process_test::run_marked({RUN_PROBE, "fault", "20000", script, pid_file.string()}, scratch.path() / "out", 60s);
  const auto took = std::chrono::steady_clock::now() - start;
  const std::vector<pid_t> started = pids_in(read_file(pid_file));
  ASSERT_TRUE(probe.status.has_value()) << c.what << ": the program was still there after 60 s; " << probe.output;
  ASSERT_EQ(started.size(), 2u) << c.what << ": " << probe.output;
  const int status = *probe.status;
  if (c.program_dies) {
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
        << c.what << ": expected the program to end by its SIGKILL, wait status " << status;
  } else {
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << c.what << ": " << status;
    EXPECT_EQ(probe.output.rfind("exit=0 signal=0 timed_out=0 held_open=0 left=2 ", 0), 0u)
        << c.what << ": " << probe.output;
    EXPECT_LT(took, 25s) << c.what;
  }
  for (const pid_t pid : started) {
    EXPECT_TRUE(dies_within(pid, 30s)) << c.what << ": process " << pid << " outlived the program";
  }
  for (const pid_t pid : started) ::kill(pid, SIGKILL);
}

// $PPID is the program; field 4 of its stat, its watchdog.
INSTANTIATE_TEST_SUITE_P(
    Faults, RunWhileTheProgramIsHit,
    ::testing::Values(ProgramFault{"the child kills its parent", "kill -KILL $PPID; exec sleep 1000", true},
                      ProgramFault{"a grandchild kills the child's parent",
                                   "p=$PPID; sh -c 'kill -KILL \"$1\"' sh $p; exec sleep 1000", true},
                      ProgramFault{"the child stops its parent", "kill -STOP $PPID; echo stopped it", false},
                      ProgramFault{"a grandchild stops the child's parent",
                                   "p=$PPID; sh -c 'kill -STOP \"$1\"' sh $p; echo stopped it", false},
                      ProgramFault{"the child stops its parent's parent",
                                   "kill -STOP $(cut -d' ' -f4 /proc/$PPID/stat); echo stopped it", false},
                      ProgramFault{"the child stops its parent and its parent's parent",
                                   "kill -STOP $(cut -d' ' -f4 /proc/$PPID/stat) $PPID; echo stopped it", false}));

TEST(RunWhenTheProgramKillsItself, ProcessesOfItsRunsDieWithIt) {
  // Started without the runner, whose own supervision would clean up after
  // the probe and hide a fault.
  const support::ScratchDirectory scratch{"run-probe-"};
  const fs::path pid_file = scratch.path() / "pids";
  const std::string probe_path = RUN_PROBE;
  std::vector<std::string> texts = {probe_path, "killed", pid_file.string()};
  std::vector<char*> argv;
  for (std::string& text : texts) argv.push_back(text.data());
  argv.push_back(nullptr);
  pid_t probe = -1;
  ASSERT_EQ(::posix_spawn(&probe, probe_path.c_str(), nullptr, nullptr, argv.data(), environ), 0);
  int status = 0;
  ASSERT_EQ(::waitpid(probe, &status, 0), probe);
  const std::vector<pid_t> left = pids_in(read_file(pid_file));
  for (const pid_t pid : left) {
    EXPECT_TRUE(dies_within(pid, 30s)) << "process " << pid << " outlived the program that ran it";
  }
  for (const pid_t pid : left) ::kill(pid, SIGKILL);  // whatever a failed test left
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
      << "expected the probe to kill itself, wait status " << status;
  EXPECT_EQ(left.size(), 3u) << "expected the child's three pids in " << pid_file;
}

}  // namespace
