// Both output streams arrive complete, in order and byte for byte, up to
// the command's output cap.
#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <optional>
#include <ostream>
#include <string>

#include "process/run.hpp"
#include "run_child.hpp"

namespace {

using namespace std::chrono_literals;
using process_test::child;
using process_test::describe;
using process_test::killed_by_runner;
using process_test::start;
using process_test::steps;

// What run_child's `flood` writes: "1\n2\n3\n..." cut at `size` bytes.
std::string numbers(std::size_t size) {
  std::string lines;
  for (long n = 1; lines.size() < size; ++n) lines += std::to_string(n) + '\n';
  return lines.substr(0, size);
}

// The child writes both streams in turns, so reading only one stream at a
// time would stall it on the other, full one. Output is kept in chunks of
// growing size (64 KiB, 128 KiB, ...): a stream that ends just before, at
// or just after a chunk's end must come back whole. The limit only bounds a
// stall.
class RunOutputOfSize : public ::testing::TestWithParam<std::size_t> {};

TEST_P(RunOutputOfSize, ArrivesWholeOnBothStreams) {
  const std::size_t size = GetParam();
  const std::string text = std::to_string(size);
  const process::Finished finished = process::run(child({"flood", text, text}).time_limit(120s));
  ASSERT_FALSE(finished.timed_out) << describe(finished);
  ASSERT_EQ(finished.exit_code, 0) << describe(finished);
  const std::string expected = numbers(size);
  EXPECT_EQ(finished.stdout_bytes.size(), size);
  EXPECT_TRUE(finished.stdout_bytes == expected) << "stdout differs from the first " << size << " bytes of 1\\n2\\n...";
  EXPECT_EQ(finished.stderr_bytes.size(), size);
  EXPECT_TRUE(finished.stderr_bytes == expected) << "stderr differs from the first " << size << " bytes of 1\\n2\\n...";
  EXPECT_FALSE(finished.stdout_capped || finished.stderr_capped) << describe(finished);
}

INSTANTIATE_TEST_SUITE_P(ChunkEnds, RunOutputOfSize,
                         ::testing::Values(0, 1, 65535, 65536, 65537, 196608, 196609, 458752 + 4096,
                                           std::size_t{8} * 1024 * 1024 + 123));

TEST(RunOutput, BytesAreKeptVerbatim) {
  // A NUL, a byte that is not UTF-8 and line ends must all survive.
  const process::Finished finished = process::run(child({"out", "a\\0b\\xff\\r\\n", "err", "x\\0"}).time_limit(60s));
  ASSERT_EQ(finished.exit_code, 0) << describe(finished);
  EXPECT_EQ(finished.stdout_bytes, std::string("a\0b\xff\r\n", 6));
  EXPECT_EQ(finished.stderr_bytes, std::string("x\0", 2));
}

TEST(RunOutput, StreamsStayApart) {
  const process::Finished finished =
      process::run(child({"out", "out\\n", "err", "err\\n", "out", "more out\\n"}).time_limit(60s));
  EXPECT_EQ(finished.stdout_bytes, "out\nmore out\n");
  EXPECT_EQ(finished.stderr_bytes, "err\n");
}

enum class Passed { stdout_only, stderr_only, either };

struct CapCase {
  const char* what;
  process_test::Steps steps;
  std::size_t cap;
  Passed passed;     // which stream the run says passed the cap
  std::size_t left;  // processes left behind, each holding the output
};

void PrintTo(const CapCase& c, std::ostream* out) { *out << c.what; }

class RunOutputCap : public ::testing::TestWithParam<CapCase> {};

// A stream past the cap ends the run there: its first bytes are kept, the
// child and everything it started are killed.
TEST_P(RunOutputCap, AStreamPastItEndsTheRun) {
  const CapCase& c = GetParam();
  const std::optional<process::Finished> finished =
      process_test::run_within(child(c.steps).cap_output(c.cap).time_limit(120s), std::chrono::seconds(240));
  ASSERT_TRUE(finished.has_value()) << c.what << ": expected the run to return, still running after 240 s";
  switch (c.passed) {
    case Passed::stdout_only:
      EXPECT_TRUE(finished->stdout_capped && !finished->stderr_capped) << c.what << ": " << describe(*finished);
      EXPECT_TRUE(finished->stdout_bytes == numbers(c.cap)) << c.what << ": " << describe(*finished);
      break;
    case Passed::stderr_only:
      EXPECT_TRUE(finished->stderr_capped && !finished->stdout_capped) << c.what << ": " << describe(*finished);
      EXPECT_TRUE(finished->stderr_bytes == numbers(c.cap)) << c.what << ": " << describe(*finished);
      break;
    case Passed::either:
      EXPECT_TRUE(finished->stdout_capped || finished->stderr_capped) << c.what << ": " << describe(*finished);
      break;
  }
  EXPECT_LE(finished->stdout_bytes.size(), c.cap) << c.what;
  EXPECT_LE(finished->stderr_bytes.size(), c.cap) << c.what;
  EXPECT_FALSE(finished->timed_out) << c.what << ": " << describe(*finished);
  EXPECT_TRUE(killed_by_runner(*finished)) << c.what << ": " << describe(*finished);
  EXPECT_EQ(finished->left_behind_count, c.left) << c.what << ": " << describe(*finished);
  for (const process::LeftProcess& left : finished->left_behind) {
    // Windows cannot tell who holds a pipe: while a stream is open, every
    // process left counts as holding it.
    EXPECT_TRUE(left.held_output) << c.what << ": process " << left.pid << ", " << describe(*finished);
    EXPECT_TRUE(process_test::has_ended(left.pid)) << c.what << ": process " << left.pid << " outlived its run";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Caps, RunOutputCap,
    ::testing::Values(CapCase{"standard output", {"flood", "10000000", "0"}, 100000, Passed::stdout_only, 0},
                      CapCase{"standard error", {"flood", "0", "10000000"}, 100000, Passed::stderr_only, 0},
                      // The grandchild floods standard output, the child standard error.
                      CapCase{"both, with a grandchild holding them",
                              steps({start("holding", {"flood", "100000000", "0"}), {"flood", "0", "100000000"}}),
                              std::size_t{1024} * 1024, Passed::either, 1}));

TEST(RunOutputCap, AStreamOfExactlyTheCapIsWholeAndNotCapped) {
  const process::Finished finished =
      process::run(child({"flood", "100000", "100000"}).cap_output(100000).time_limit(60s));
  EXPECT_EQ(finished.exit_code, 0) << describe(finished);
  EXPECT_FALSE(finished.stdout_capped || finished.stderr_capped) << describe(finished);
  EXPECT_TRUE(finished.stdout_bytes == numbers(100000)) << describe(finished);
  EXPECT_TRUE(finished.stderr_bytes == numbers(100000)) << describe(finished);
}

}  // namespace
