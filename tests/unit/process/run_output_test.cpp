// Both output streams arrive complete, in order and byte for byte.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "child_helpers.hpp"
#include "process/run.hpp"

namespace {

using process_test::describe;
using process_test::shell;

std::string numbers_one_per_line(int last) {
  std::string lines;
  for (int n = 1; n <= last; ++n) lines += std::to_string(n) + '\n';
  return lines;
}

TEST(RunOutput, MegabytesOnBothStreamsAtOnceArriveComplete) {
  // tee writes each piece to both pipes in turn, so reading only one stream
  // at a time would stall the child on the other, full one. The limit only
  // bounds such a stall.
  constexpr int last = 700000;  // about 4.8 MB per stream
  const process::Finished finished =
      process::run(shell("seq 1 " + std::to_string(last) + " | tee /dev/stderr").time_limit(std::chrono::seconds(120)));
  ASSERT_FALSE(finished.timed_out) << describe(finished);
  ASSERT_EQ(finished.exit_code, 0) << describe(finished);
  const std::string expected = numbers_one_per_line(last);
  EXPECT_EQ(finished.stdout_bytes.size(), expected.size());
  EXPECT_TRUE(finished.stdout_bytes == expected) << "stdout differs from seq 1 " << last;
  EXPECT_EQ(finished.stderr_bytes.size(), expected.size());
  EXPECT_TRUE(finished.stderr_bytes == expected) << "stderr differs from seq 1 " << last;
}

// Output is kept in chunks of growing size (64 KiB, 128 KiB, ...); a stream
// that ends just before, at or just after a chunk's end must come back whole.
class RunOutputOfSize : public ::testing::TestWithParam<std::size_t> {};

TEST_P(RunOutputOfSize, ArrivesWholeOnBothStreams) {
  const std::size_t size = GetParam();
  const std::string numbers = numbers_one_per_line(1000000);
  ASSERT_GE(numbers.size(), size);
  const process::Finished finished =
      process::run(shell("seq 1 1000000 | head -c " + std::to_string(size) + " | tee /dev/stderr")
                       .time_limit(std::chrono::seconds(120)));
  ASSERT_EQ(finished.exit_code, 0) << describe(finished);
  const std::string expected = numbers.substr(0, size);
  EXPECT_EQ(finished.stdout_bytes.size(), size);
  EXPECT_TRUE(finished.stdout_bytes == expected) << "stdout differs from the first " << size << " bytes of seq";
  EXPECT_EQ(finished.stderr_bytes.size(), size);
  EXPECT_TRUE(finished.stderr_bytes == expected) << "stderr differs from the first " << size << " bytes of seq";
}

INSTANTIATE_TEST_SUITE_P(ChunkEnds, RunOutputOfSize,
                         ::testing::Values(0, 1, 65535, 65536, 65537, 196608, 196609, 458752 + 4096));

TEST(RunOutput, BytesAreKeptVerbatim) {
  // A NUL, a byte that is not UTF-8 and line ends must all survive.
  const process::Finished finished = process::run(shell(R"(printf 'a\000b\377\r\n'; printf 'x\000' >&2)"));
  ASSERT_EQ(finished.exit_code, 0) << describe(finished);
  EXPECT_EQ(finished.stdout_bytes, std::string("a\0b\xff\r\n", 6));
  EXPECT_EQ(finished.stderr_bytes, std::string("x\0", 2));
}

TEST(RunOutput, StreamsStayApart) {
  const process::Finished finished = process::run(shell("echo out; echo err >&2; echo more out"));
  EXPECT_EQ(finished.stdout_bytes, "out\nmore out\n");
  EXPECT_EQ(finished.stderr_bytes, "err\n");
}

}  // namespace
