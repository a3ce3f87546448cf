// The checks on a run's streams: a failure says which stream was expected to
// hold what, and quotes each stream once.
#include "run_matchers.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <string_view>

namespace quib_cli_test {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// Counts hits that do not overlap, because each search resumes past the whole previous hit: "aa"
// occurs once in "aaa". `part` must not be empty, or the search would find the same position
// forever.
std::size_t occurrences(const std::string& text, std::string_view part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
  return count;
}

// The failure EXPECT_THAT reports for `check`, or "" when it passes.
template <typename Check>
std::string failure_of(const process::Finished& run, const Check& check) {
  ::testing::TestPartResultArray failures;
  {
    // Takes failures away from the running test only while it lives, so the inner block must end
    // before later checks are to report normally.
    const ::testing::ScopedFakeTestPartResultReporter intercept(
        ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &failures);
    EXPECT_THAT(run, check);
  }
  return failures.size() == 0 ? "" : failures.GetTestPartResult(0).message();
}

process::Finished refused_run() {
  process::Finished run;
  run.exit_code = 1;
  run.stdout_bytes = "stdout-bytes";
  run.stderr_bytes = "stderr-bytes";
  return run;
}

TEST(RunMatchers, AFailureNamesTheStreamAndWhatItShouldHold) {
  EXPECT_THAT(failure_of(refused_run(), Stderr(HasSubstr("DUPLICATE:"))),
              HasSubstr("Expected: stderr has substring \"DUPLICATE:\""));
  // The negation sits inside Stdout(), so this wording comes through StreamMatcher::DescribeTo and
  // not through DescribeNegationTo. The check fails because the stream's own text begins with
  // "stdout".
  EXPECT_THAT(failure_of(refused_run(), Stdout(Not(HasSubstr("stdout")))),
              HasSubstr("Expected: stdout has no substring \"stdout\""));
  EXPECT_THAT(failure_of(refused_run(), Stdout("")), HasSubstr("Expected: stdout is equal to \"\""));
}

TEST(RunMatchers, AFailureQuotesEachStreamOnceWithTheExitCode) {
  // The expected text contains neither stream's bytes, so each hit counted below comes from how
  // the run is shown, not from the expectation.
  const std::string failure = failure_of(refused_run(), Stdout("MESSAGE: go.msg\n"));
  EXPECT_EQ(occurrences(failure, "stdout-bytes"), 1u) << failure;
  EXPECT_EQ(occurrences(failure, "stderr-bytes"), 1u) << failure;
  EXPECT_THAT(failure, HasSubstr("exit code 1"));
}

TEST(RunMatchers, APassingCheckReportsNothing) {
  EXPECT_EQ(failure_of(refused_run(), Stderr("stderr-bytes")), "");
  EXPECT_EQ(failure_of(refused_run(), Stdout(HasSubstr("stdout"))), "");
}

}  // namespace
}  // namespace quib_cli_test
