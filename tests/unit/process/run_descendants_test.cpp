// A run is everything the child and its descendants write until both
// outputs reach their end, bounded by the time limit; whatever the child
// started and left running is then named and killed.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "process/run.hpp"
#include "run_child.hpp"
#include "support/scratch_directory.hpp"
#include "support/text.hpp"

using ::testing::HasSubstr;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using process_test::child;
using process_test::describe;
using process_test::start;
using process_test::Steps;
using process_test::steps;

std::set<std::int64_t> numbers_in(const std::string& text) {
  std::istringstream in(text);
  std::set<std::int64_t> found;
  for (std::int64_t value = 0; in >> value;) found.insert(value);
  return found;
}

// RECORD in a case's steps stands for a file the process writes its pid to.
constexpr const char* record_here = "RECORD";

struct DescendantCase {
  const char* what;
  Steps steps;  // every process it leaves writes its pid, to stdout or by `record RECORD`
  std::optional<std::chrono::milliseconds> limit;
  bool timed_out;                // and the child killed by the runner
  std::optional<int> exit_code;  // when it ended by itself
  bool output_held_open;
  const char* stderr_bytes;
  bool stdout_names_left = true;  // the pids the child writes are of processes it leaves
};

void PrintTo(const DescendantCase& c, std::ostream* out) { *out << c.what; }

class RunWithDescendants : public ::testing::TestWithParam<DescendantCase> {};

TEST_P(RunWithDescendants, ReadsUntilTheEndThenNamesAndKillsWhatIsLeft) {
  const DescendantCase& c = GetParam();
  const support::ScratchDirectory scratch("run-descendants-");
  const fs::path record = scratch.path() / "pid";
  Steps with_file = c.steps;
  for (std::string& step : with_file) {
    if (step == record_here) step = support::path_text(record);
  }
  process::Command command = child(with_file);
  if (c.limit) command.time_limit(*c.limit);
  // Well below the hang the left processes would hold the run up for, well
  // above the limits given.
  const std::optional<process::Finished> finished = process_test::run_within(command, 120s);
  std::set<std::int64_t> expected = numbers_in(process_test::read_file(record));
  if (!finished) {
    for (const std::int64_t pid : expected) process_test::kill_process(pid);
  }
  ASSERT_TRUE(finished.has_value()) << c.what << ": expected the run to return, still running after 120 s";
  if (c.stdout_names_left) {
    for (const std::int64_t pid : numbers_in(finished->stdout_bytes)) expected.insert(pid);
  }
  EXPECT_EQ(finished->timed_out, c.timed_out) << c.what << ": " << describe(*finished);
  if (c.timed_out) {
    EXPECT_TRUE(process_test::killed_by_runner(*finished)) << c.what << ": " << describe(*finished);
  } else {
    EXPECT_EQ(finished->exit_code, c.exit_code) << c.what << ": " << describe(*finished);
  }
  EXPECT_EQ(finished->output_held_open, c.output_held_open) << c.what << ": " << describe(*finished);
  EXPECT_FALSE(finished->interrupted) << c.what << ": " << describe(*finished);
  EXPECT_EQ(finished->stderr_bytes, c.stderr_bytes) << c.what << ": " << describe(*finished);

#ifdef _WIN32
  // Windows does not tell who holds a pipe: while the output is still open
  // at the end (held by the child killed at the limit, or by what it
  // started), every process left counts as holding it.
  const bool holds_output = c.output_held_open || c.timed_out;
#else
  const bool holds_output = c.output_held_open;
#endif
  std::set<std::int64_t> named;
  for (const process::LeftProcess& left : finished->left_behind) {
    named.insert(left.pid);
    EXPECT_THAT(left.command_line, HasSubstr("run_child")) << c.what << ": process " << left.pid;
    EXPECT_EQ(left.held_output, holds_output) << c.what << ": process " << left.pid;
    // Killed before run() returned.
    EXPECT_TRUE(process_test::has_ended(left.pid)) << c.what << ": process " << left.pid << " outlived its run";
  }
  EXPECT_EQ(named, expected) << c.what << ": expected exactly the processes it started named, " << describe(*finished);
  EXPECT_EQ(finished->left_behind.size(), named.size()) << c.what << ": a pid named twice, " << describe(*finished);
  EXPECT_EQ(finished->left_behind_count, named.size()) << c.what << ": " << describe(*finished);
  for (const std::int64_t pid : expected) {
    if (!process_test::has_ended(pid)) {
      ADD_FAILURE() << c.what << ": process " << pid << " outlived its run";
      process_test::kill_process(pid);
    }
  }
}

// A process that writes after its parent, the child, has ended.
const Steps late_writer = {"await-parent", "err", "late\\n"};

INSTANTIATE_TEST_SUITE_P(
    Descendants, RunWithDescendants,
    ::testing::Values(
        DescendantCase{"a grandchild writes after the child ended",
                       steps({{"err", "early\\n"}, start("holding", late_writer), {"exit", "42"}}), 60000ms, false, 42,
                       false, "early\nlate\n", false},
        DescendantCase{"the same without a limit", steps({{"err", "early\\n"}, start("holding", late_writer)}),
                       std::nullopt, false, 0, false, "early\nlate\n", false},
        DescendantCase{"a grandchild holds the output past the limit",
                       steps({start("holding", {"hang"}), {"err", "held\\n"}}), 3000ms, false, 0, true, "held\n"},
        DescendantCase{"a grandchild that let go of the output is killed when the child ends",
                       start("detached", {"hang"}), 120000ms, false, 0, false, ""},
        // The child waits until the great-grandchild runs, which waits until
        // its parent has ended.
        DescendantCase{
            "a great-grandchild whose parent ended",
            steps({start("detached",
                         steps({start("detached", {"await-parent", "record", record_here, "hang"}), {"exit", "0"}})),
                   {"await-file", record_here}}),
            120000ms, false, 0, false, "", false},
        DescendantCase{"a child killed at the limit is not named, what it started is",
                       steps({start("detached", {"hang"}), {"hang"}}), 10000ms, true, std::nullopt, false, ""}));

}  // namespace
