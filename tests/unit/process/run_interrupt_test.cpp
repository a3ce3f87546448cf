// interrupt_runs() ends every run under way and keeps every later one from
// starting. It holds for good in the program it happens in, so the runs
// happen in run_interrupt_probe, a program of its own.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <sstream>
#include <string>

#include "process/run.hpp"
#include "run_child.hpp"
#include "support/scratch_directory.hpp"
#include "support/text.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using process_test::describe;

// The value of `name=` in the line of the probe's report that starts with
// `line_start`, or "(missing)".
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

TEST(RunInterrupt, EndsTheRunUnderWayAndEveryLaterOne) {
  const support::ScratchDirectory scratch("run-interrupt-");
  process::Command probe{fs::path(RUN_INTERRUPT_PROBE)};
  probe.args({support::path_text(process_test::run_child_program), support::path_text(scratch.path())});
  process::Finished finished = process::run(probe.time_limit(120s));
  ASSERT_EQ(finished.exit_code, 0) << describe(finished);
  std::string report = finished.stdout_bytes;
  std::erase(report, '\r');  // Windows writes text with CR LF line ends

  EXPECT_EQ(field(report, "first", "interrupted"), "1") << report;
  EXPECT_EQ(field(report, "first", "timed_out"), "0") << report;
#ifdef _WIN32
  // Killed with its job: exit code 1.
  EXPECT_EQ(field(report, "first", "exit"), "1") << report;
  EXPECT_EQ(field(report, "first", "signal"), "none") << report;
#else
  // The child ended by the SIGTERM it was sent; what it started ignored
  // that and was killed after the grace.
  EXPECT_EQ(field(report, "first", "exit"), "none") << report;
  EXPECT_EQ(field(report, "first", "signal"), std::to_string(SIGTERM)) << report;
#endif
  EXPECT_EQ(field(report, "first", "left"), "1") << "expected what the child started named: " << report;
  EXPECT_EQ(field(report, "first", "alive"), "") << "expected nothing of the run alive when it returned: " << report;

  EXPECT_EQ(field(report, "second", "interrupted"), "1") << report;
  EXPECT_EQ(field(report, "second", "started"), "0") << "a run after the interruption started its child: " << report;
  EXPECT_EQ(field(report, "second", "output"), "0") << report;
  EXPECT_EQ(finished.left_behind_count, 0u) << describe(finished);
}

}  // namespace
