// Where this program gets a control group per run, a process is charged to
// the run that started it, whatever runs are under way beside it: even an
// orphan that left for a session of its own after its parent died, which
// nothing else ties to its run.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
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

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using process_test::describe;
using process_test::has_died;
using process_test::pids_in;
using process_test::read_file;

// The `pids` group a run's child is in, as its /proc/self/cgroup says.
std::string group_of_a_run() {
  const process::Finished finished = process::run(
      process_test::shell("sed -n 's/^[0-9]*:\\(.*,\\)\\{0,1\\}pids\\(,.*\\)\\{0,1\\}://p' /proc/self/cgroup")
          .time_limit(60s));
  std::string group = finished.stdout_bytes;
  if (!group.empty() && group.back() == '\n') group.pop_back();
  return group;
}

// The runs' groups of this program: "/handoff-runs-PID-XXXXXX/run-N" under
// this program's own group; empty where runs get none.
std::string runs_group_or_skip_reason(std::string& reason) {
  const std::string group = group_of_a_run();
  if (group.find("/handoff-runs-" + std::to_string(::getpid()) + "-") == std::string::npos) {
    reason = "runs get no control group of their own here (a run's child is in '" + group +
             "'): without one an orphan is charged to the right run only one run at a time";
    return {};
  }
  return group;
}

void write_marker(const fs::path& file) { support::write_file(file, ""); }

// `sh -c SCRIPT sh PID_FILE GO`: waits until GO exists, then starts a
// process that leaves its session after its parent has died, writes that
// orphan's pid to PID_FILE once it has, and ends. The orphan is then a child
// of this program in a session of its own, seen by no run before.
process::Command leaving_an_orphan(const fs::path& pid_file, const fs::path& go) {
  // The orphan waits until its parent (the middle one) is gone, so its
  // parent is this program, then calls setsid (no fork: it leads no group).
  const std::string orphan =
      "while [ \"$(cut -d' ' -f4 /proc/$$/stat)\" = \"$2\" ]; do sleep 0.01; done; "
      "exec setsid sh -c 'echo $$ > \"$1.tmp\" && mv \"$1.tmp\" \"$1\"; exec sleep 1000' sh \"$1\"";
  const std::string middle = "sh -c \"$2\" sh \"$1\" $$ & exit 0";
  const std::string leaver =
      "until [ -e \"$2\" ]; do sleep 0.01; done; "
      "sh -c \"$3\" sh \"$1\" \"$4\" </dev/null >/dev/null 2>&1; "
      "until [ -s \"$1\" ]; do sleep 0.01; done";
  process::Command command("/bin/sh");
  command.args({"-c", leaver, "sh", pid_file.string(), go.string(), middle, orphan});
  command.time_limit(60s);
  return command;
}

process::Command waiting_for(const fs::path& done) {
  process::Command command("/bin/sh");
  command.args({"-c", "until [ -e \"$1\" ]; do sleep 0.01; done", "sh", done.string()});
  command.time_limit(60s);
  return command;
}

std::set<std::int64_t> named_in(const process::Finished& finished) {
  std::set<std::int64_t> named;
  for (const process::LeftProcess& left : finished.left_behind) named.insert(left.pid);
  return named;
}

struct ChargeCase {
  const char* what;
  bool leaver_starts_first;  // the run that leaves the orphan started before the other
};

void PrintTo(const ChargeCase& c, std::ostream* out) { *out << c.what; }

class RunCharge : public ::testing::TestWithParam<ChargeCase> {};

TEST_P(RunCharge, AnOrphanThatLeftItsSessionAfterItsParentDiedIsChargedToItsOwnRun) {
  const ChargeCase& c = GetParam();
  std::string reason;
  if (runs_group_or_skip_reason(reason).empty()) GTEST_SKIP() << reason;
  // Five rounds: a charge by luck of timing would show as a round that
  // charges the other run.
  for (int round = 1; round <= 5; ++round) {
    const support::ScratchDirectory scratch{"run-charge-"};
    const fs::path pid_file = scratch.path() / "orphan";
    const fs::path go = scratch.path() / "go";
    const fs::path done = scratch.path() / "done";
    const process::Command leaver = leaving_an_orphan(pid_file, go);
    const process::Command bystander = waiting_for(done);
    std::future<process::Finished> first;
    std::future<process::Finished> second;
    // Runs started apart by more than a clock tick, so that the orphan
    // starts after both: either run may have started it, as far as start
    // times tell.
    first = std::async(std::launch::async, [&] { return process::run(c.leaver_starts_first ? leaver : bystander); });
    std::this_thread::sleep_for(100ms);
    second = std::async(std::launch::async, [&] { return process::run(c.leaver_starts_first ? bystander : leaver); });
    std::this_thread::sleep_for(100ms);
    write_marker(go);
    std::future<process::Finished>& leaving = c.leaver_starts_first ? first : second;
    std::future<process::Finished>& beside = c.leaver_starts_first ? second : first;
    const bool leaver_returned = leaving.wait_for(60s) == std::future_status::ready;
    const std::vector<pid_t> orphan = pids_in(read_file(pid_file));
    if (!leaver_returned) {
      for (const pid_t pid : orphan) ::kill(pid, SIGKILL);
      write_marker(done);
      FAIL() << c.what << ", round " << round << ": expected the leaving run back within 60 s";
    }
    const process::Finished left = leaving.get();
    const bool died_with_its_run = orphan.size() == 1 && has_died(orphan[0]);
    write_marker(done);
    const process::Finished other = beside.get();
    for (const pid_t pid : orphan) {
      if (!has_died(pid)) ::kill(pid, SIGKILL);
    }
    ASSERT_EQ(orphan.size(), 1u) << c.what << ", round " << round << ": expected the orphan's pid, " << describe(left);
    EXPECT_TRUE(died_with_its_run) << c.what << ", round " << round << ": expected the orphan " << orphan[0]
                                   << " killed when its run ended, it outlived it; " << describe(left);
    EXPECT_EQ(named_in(left), std::set<std::int64_t>{orphan[0]})
        << c.what << ", round " << round << ": expected its own run to name the orphan " << orphan[0] << " alone, "
        << describe(left);
    EXPECT_EQ(other.left_behind_count, 0u)
        << c.what << ", round " << round << ": expected the run beside it to be charged nothing, " << describe(other);
  }
}

INSTANTIATE_TEST_SUITE_P(Overlapping, RunCharge,
                         ::testing::Values(ChargeCase{"the later run leaves it", false},
                                           ChargeCase{"the earlier run leaves it", true}));

// Each run's group is empty once the run has returned, and kept for the
// runs after it: the program's directory of groups holds no more groups
// than runs were ever under way at once, and no process.
TEST(RunCgroups, NoProcessOutlivesItsRunsGroupAndGroupsAreReused) {
  std::string reason;
  if (runs_group_or_skip_reason(reason).empty()) GTEST_SKIP() << reason;
  const std::vector<fs::path> directories = process_test::run_group_directories_of(::getpid());
  ASSERT_EQ(directories.size(), 1u) << "expected this program's one directory of groups in "
                                    << process_test::own_pids_group();
  const auto groups_and_members = [&] {
    std::vector<std::string> groups;
    std::string members;
    for (const auto& entry : fs::directory_iterator(directories[0])) {
      if (!entry.is_directory()) continue;
      groups.push_back(entry.path().filename().string());
      members += read_file(entry.path() / "cgroup.procs");
    }
    return std::pair{groups.size(), members};
  };
  const std::size_t before = groups_and_members().first;
  for (int round = 0; round < 2; ++round) {
    std::vector<std::future<process::Finished>> pending;
    for (int i = 0; i < 8; ++i) {
      pending.push_back(std::async(std::launch::async, [] {
        return process::run(process_test::shell("sleep 1000 </dev/null >/dev/null 2>&1 & sleep 0.2").time_limit(60s));
      }));
    }
    for (auto& run : pending) EXPECT_EQ(run.get().left_behind_count, 1u);
    const auto [groups, members] = groups_and_members();
    EXPECT_EQ(members, "") << "expected every group in " << directories[0] << " empty once the runs ended (round "
                           << round << ")";
    EXPECT_LE(groups, before + 8) << "expected at most one group per run under way at once (8) in " << directories[0]
                                  << " after round " << round << ", with " << before << " before";
  }
}

// What a program killed outright left (its directory of groups, unlocked,
// and a process in one of them) goes at the next program's first run.
TEST(RunCgroups, ADeadProgramsGroupsGoWithTheNextProgramsFirstRun) {
  std::string reason;
  if (runs_group_or_skip_reason(reason).empty()) GTEST_SKIP() << reason;
  const fs::path home = process_test::own_pids_group();
  // As a dead program's: "handoff-runs-PID-XXXXXX", a pid no program has.
  std::string name = (home / "handoff-runs-0-XXXXXX").string();
  ASSERT_NE(::mkdtemp(name.data()), nullptr) << "expected to make " << name << ": " << std::strerror(errno);
  const fs::path dead = name;
  ASSERT_EQ(::mkdir((dead / "run-0").c_str(), 0700), 0) << std::strerror(errno);
  pid_t leftover = 0;
  const char* sleep_arguments[] = {"sleep", "1000", nullptr};
  ASSERT_EQ(::posix_spawnp(&leftover, "sleep", nullptr, nullptr, const_cast<char* const*>(sleep_arguments), environ),
            0);
  support::write_file(dead / "run-0" / "cgroup.procs", std::to_string(leftover));

  const support::ScratchDirectory scratch{"run-sweep-"};
  const process_test::ProbeRun probe =
      process_test::run_marked({RUN_PROBE, "fault", "20000", "true", "unused"}, scratch.path() / "out", 60s);
  const bool swept = !fs::exists(dead);
  const bool killed = process_test::dies_within(leftover, 10s);
  ::kill(leftover, SIGKILL);
  ::waitpid(leftover, nullptr, 0);
  if (!swept) {
    std::error_code ignored;
    fs::remove(dead / "run-0", ignored);
    fs::remove(dead, ignored);
  }
  EXPECT_TRUE(probe.status && WIFEXITED(*probe.status) && WEXITSTATUS(*probe.status) == 0)
      << "expected the probe to run and end, got status " << probe.status.value_or(-1) << ": " << probe.output;
  EXPECT_TRUE(swept) << "expected " << dead << " removed by the next program's first run, it is still there";
  EXPECT_TRUE(killed) << "expected the process " << leftover << " in the dead program's group killed";
}

}  // namespace
