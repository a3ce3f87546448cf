// interrupt_runs() ends every run under way and every later one, and a
// program that dies in the middle of a run takes the run's processes with
// it. Both are for good in the program they happen in, so the runs happen in
// run_probe, a program of their own.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "child_helpers.hpp"
#include "process/run.hpp"
#include "support/scratch_directory.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using process_test::describe;
using process_test::dies_within;
using process_test::pids_in;

class RunProbe : public ::testing::Test {
 protected:
  void SetUp() override {
    directory_ = scratch_.path();
    pid_file_ = directory_ / "pids";
  }
  void TearDown() override {
    for (const pid_t pid : pids()) ::kill(pid, SIGKILL);  // whatever a failed test left
  }

  // The child, the daemon and the background process, as the probe's child wrote them.
  std::vector<pid_t> pids() const {
    std::ifstream in(pid_file_);
    std::stringstream text;
    text << in.rdbuf();
    return pids_in(text.str());
  }

  support::ScratchDirectory scratch_{"run-probe-"};
  fs::path directory_;
  fs::path pid_file_;
};

// The value of `name=` in a line of the probe's report, or "(missing)".
std::string field(const std::string& report, const std::string& line_start, const std::string& name) {
  std::istringstream lines(report);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind(line_start + ' ', 0) != 0) continue;
    std::istringstream words(line);
    for (std::string word; words >> word;) {
      if (word.rfind(name + '=', 0) == 0) return word.substr(name.size() + 1);
    }
  }
  return "(missing)";
}

TEST_F(RunProbe, InterruptEndsRunsUnderWayAndLaterOnes) {
  const process::Finished probe =
      process::run(process::Command(RUN_PROBE).args({"interrupt", pid_file_.string()}).time_limit(120s));
  ASSERT_EQ(probe.exit_code, 0) << describe(probe);
  const std::string& report = probe.stdout_bytes;
  ASSERT_EQ(pids().size(), 3u) << "expected the child's three pids in " << pid_file_ << "; " << describe(probe);

  EXPECT_EQ(field(report, "first", "interrupted"), "1") << report;
  EXPECT_EQ(field(report, "first", "timed_out"), "0") << report;
  // The child itself ended by the SIGTERM it was sent; the daemon ignored it
  // and was killed after the grace.
  EXPECT_EQ(field(report, "first", "signal"), std::to_string(SIGTERM)) << report;
  EXPECT_EQ(field(report, "first", "alive"), "") << "expected nothing of the run alive when it returned: " << report;
  EXPECT_NE(field(report, "first", "left"), "0") << "expected the daemon reported left behind: " << report;
  // About the grace; far below the 1000 s the processes would run.
  EXPECT_LT(std::stod(field(report, "first", "seconds")), 30.0) << report;

  EXPECT_EQ(field(report, "second", "interrupted"), "1") << report;
  EXPECT_EQ(field(report, "second", "started"), "0") << "a run after the interruption started its child: " << report;
  EXPECT_TRUE(probe.left_behind.empty()) << describe(probe);
}

TEST_F(RunProbe, ProcessesOfARunDieWithTheProgram) {
  // Started without the runner, whose own supervision would clean up after
  // the probe and hide a fault.
  const std::string probe_path = RUN_PROBE;
  std::vector<std::string> texts = {probe_path, "killed", pid_file_.string()};
  std::vector<char*> argv;
  for (std::string& text : texts) argv.push_back(text.data());
  argv.push_back(nullptr);
  pid_t probe = -1;
  ASSERT_EQ(::posix_spawn(&probe, probe_path.c_str(), nullptr, nullptr, argv.data(), environ), 0);
  int status = 0;
  ASSERT_EQ(::waitpid(probe, &status, 0), probe);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
      << "expected the probe to kill itself, wait status " << status;

  const std::vector<pid_t> left = pids();
  ASSERT_EQ(left.size(), 3u) << "expected the child's three pids in " << pid_file_;
  for (const pid_t pid : left) {
    EXPECT_TRUE(dies_within(pid, 30s)) << "process " << pid << " outlived the program that ran it";
  }
}

}  // namespace
