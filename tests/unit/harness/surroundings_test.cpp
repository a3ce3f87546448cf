// A run in hostile surroundings: report destinations that are no files,
// outputs that fail, failures found while a case releases what it held, and
// text a case quotes that tries to pass for the report's own lines.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>

#include "harness/check.hpp"
#include "harness/release_failure.hpp"
#include "harness/trace.hpp"
#include "harness_run.hpp"
#include "report_file.hpp"
#include "support/scratch_directory.hpp"

using ::testing::HasSubstr;
using ::testing::Not;

namespace harness_test {
namespace {

namespace fs = std::filesystem;

// Runs small registries against report destinations and outputs that cannot take a report, cases
// that fail while releasing something, and cases whose messages imitate report lines, then checks
// the exit status and the text on each stream. The tests of a full device call harness::run
// directly, to hand it an output on a real descriptor; the others go through run_harness, which
// collects both streams. The registry with one passing case serves the tests where the trouble
// lies outside the cases, so a bad status there cannot come from a case.
harness::Registry one_passing_case() {
  harness::Registry registry;
  registry.add(make_case("a_passes"));
  return registry;
}

// One parameter set: the environment variable that names the destination, what the test creates at
// that path, and the words by which the error must describe it.
struct Destination {
  const char* variable;
  const char* kind;  // "fifo" or "directory"
  const char* seen;
};

class ReportDestination : public ::testing::TestWithParam<Destination> {};

// A FIFO with no reader once held the run before any case, for good.
TEST_P(ReportDestination, ThatIsNoRegularFileIsAUsageErrorNamingTheVariable) {
  const support::ScratchDirectory scratch{"harness_surroundings_"};
  const fs::path path = scratch.path() / "report";
  if (std::string(GetParam().kind) == "fifo") {
    // Nothing opens the FIFO for reading, so a plain blocking open for writing would wait without
    // end. The run has to look at the kind of file before it opens it.
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
  } else {
    fs::create_directory(path);
  }
  harness::RunEnvironment environment;
  environment.variables[GetParam().variable] = path.string();

  const HarnessRun run = run_harness(one_passing_case(), {}, environment);

  EXPECT_EQ(run.status, harness::exit_usage) << run.err;
  EXPECT_EQ(run.err, "error: " + std::string(GetParam().variable) + " '" + path.string() +
                         "' must be a regular file, it is " + GetParam().seen + "\n");
  // The destination is checked before the cases start, so the run does not do its work only to
  // lose the report.
  EXPECT_THAT(run.out, Not(HasSubstr("test a_passes"))) << "no case runs: " << run.out;
}

INSTANTIATE_TEST_SUITE_P(Harness, ReportDestination,
                         ::testing::Values(Destination{"XML_OUTPUT_FILE", "fifo", "a FIFO"},
                                           Destination{"TEST_SHARD_STATUS_FILE", "fifo", "a FIFO"},
                                           Destination{"XML_OUTPUT_FILE", "directory", "a directory"},
                                           Destination{"TEST_SHARD_STATUS_FILE", "directory", "a directory"}),
                         [](const ::testing::TestParamInfo<Destination>& info) {
                           // GoogleTest wants unique names made of letters, digits and
                           // underscores. Each variable occurs twice, so the kind is added, as in
                           // XML_OUTPUT_FILE_fifo.
                           return std::string(info.param.variable) + "_" + info.param.kind;
                         });

TEST(ReportDestination, EmptyVariablesMeanUnset) {
  harness::RunEnvironment environment;
  environment.variables["XML_OUTPUT_FILE"] = "";
  environment.variables["TEST_SHARD_STATUS_FILE"] = "";
  const HarnessRun run = run_harness(one_passing_case(), {}, environment);
  EXPECT_EQ(run.status, harness::exit_all_passed) << run.err;
  EXPECT_EQ(run.err, "");
}

// Standard output on a full device: every format says so and fails, and the
// run is asked to stop.
class FullOutput : public ::testing::TestWithParam<const char*> {};

TEST_P(FullOutput, EndsTheRunWithAnErrorNamingStandardOutput) {
  // On Linux this device opens normally and then fails each write with ENOSPC, so the error
  // appears while the report is being written, not at the open.
  const int fd = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
  if (fd < 0) GTEST_SKIP() << "this system has no /dev/full";
  harness::DescriptorOutput out(fd, true);
  std::ostringstream err;
  std::atomic<int> stops{0};
  harness::RunEnvironment environment;
  // Counts the requests to stop. The counter is atomic, so the callback may run on any thread.
  environment.stop_early = [&] { ++stops; };

  const int status = harness::run("suite", {"--format", GetParam()}, one_passing_case(), out, err, environment);

  // The only case passes, so this status comes from the failed output alone.
  EXPECT_EQ(status, harness::exit_report_failed) << err.str();
  EXPECT_EQ(err.str(), "error: cannot write the report to standard output: No space left on device\n");
  // The request is made exactly once, even if more than one write fails.
  EXPECT_EQ(stops.load(), 1);
}

INSTANTIATE_TEST_SUITE_P(Harness, FullOutput, ::testing::Values("pretty", "terse", "json", "junit"));

TEST(FullOutput, HelpAndListFailToo) {
  for (const char* option : {"--help", "--list"}) {
    SCOPED_TRACE(option);
    // Opened anew for each option, so that each run has a descriptor of its own.
    const int fd = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
    if (fd < 0) GTEST_SKIP() << "this system has no /dev/full";
    harness::DescriptorOutput out(fd, true);
    std::ostringstream err;
    EXPECT_EQ(harness::run("suite", {option}, one_passing_case(), out, err), harness::exit_report_failed);
    // No report is being written here, so the text differs from the one for a run: it says "write
    // to standard output" without naming a report.
    EXPECT_EQ(err.str(), "error: cannot write to standard output: No space left on device\n");
  }
}

// fail_at_release notes the failure and returns, unlike fail. The body goes on to return nullopt,
// the value of a passing case, and the case must fail all the same.
std::optional<std::string> releases_badly() {
  harness::fail_at_release("cannot remove /tmp/x/mounted: is a mount point");
  return std::nullopt;
}

// Needs no return statement, because fail does not come back. The release failure is noted first,
// yet the report must put the later one ahead of it.
std::optional<std::string> fails_then_releases_badly() {
  harness::fail_at_release("cannot remove /tmp/y");
  harness::fail("expected 0, got 1");
}

TEST(ReleaseFailure, FailsTheCaseThatHeldIt) {
  harness::Registry registry;
  registry.add(make_case("a_releases_badly", &releases_badly));
  registry.add(make_case("b_fails_then_releases_badly", &fails_then_releases_badly));
  registry.add(make_case("c_passes"));

  const HarnessRun run = run_harness(registry, {"--format=json", "--test-threads=1"});
  const nlohmann::json report = json_report(run);

  EXPECT_EQ(run.status, harness::exit_failed);
  // Stops the test here on a wrong count, since the checks below index the three cases by position
  // in name order.
  ASSERT_EQ(report["cases"].size(), 3u) << run.out;
  EXPECT_EQ(report["cases"][0]["outcome"], "failed");
  EXPECT_EQ(report["cases"][0]["message"],
            "releasing what the case held failed: cannot remove /tmp/x/mounted: is a mount point");
  EXPECT_EQ(report["cases"][1]["message"], "expected 0, got 1") << "the case's own failure comes first";
  // When the case has failed by itself, the release failure moves from the message to the context,
  // so neither is lost.
  EXPECT_EQ(report["cases"][1]["context"],
            nlohmann::json::array({"releasing what the case held failed: cannot remove /tmp/y"}));
  EXPECT_EQ(report["cases"][2]["outcome"], "passed") << "a failure stays with the case that held it";
}

// A child's output quoted in a failure, holding what looks like the report's
// own lines.
std::optional<std::string> quotes_a_forgery() {
  // Still in scope when fail is called, so the forged summary can reach the report by way of the
  // trace as well as the message.
  const harness::ScopedTrace trace("stdout:\ntest result: ok. 17 passed; 0 failed");
  harness::fail(
      "expected exit code 0, got 1\nstdout:\ntest result: ok. 17 passed; 0 failed\n"
      "test forged ... ok\n---- forged ----\n");
}

TEST(ForgedLines, NoQuotedLineStartsLikeAReportLine) {
  harness::Registry registry;
  registry.add(make_case("a_quotes_a_forgery", &quotes_a_forgery));
  // Only the formats made of plain lines can be imitated this way; JSON is checked separately
  // below. Color is off so that no escape codes come before the text at the start of a line.
  for (const char* format : {"pretty", "terse"}) {
    SCOPED_TRACE(format);
    const HarnessRun run = run_harness(registry, {"--format", format, "--color=never"});
    std::istringstream lines(run.out);
    int results = 0;
    for (std::string line; std::getline(lines, line);) {
      // Only the genuine summary may start in the first column. Quoted lines are indented by four
      // spaces, so they do not match and the count stays at 1.
      if (line.starts_with("test result:")) ++results;
      EXPECT_FALSE(line.starts_with("test forged")) << run.out;
      EXPECT_FALSE(line.starts_with("---- forged")) << run.out;
    }
    EXPECT_EQ(results, 1) << run.out;
    // The message itself is whole: only how it is printed changed.
    EXPECT_THAT(run.out,
                HasSubstr("expected exit code 0, got 1\n    stdout:\n    test result: ok. 17 passed; 0 failed\n"));
  }
  // JSON escapes line breaks inside a string, so the message needs no indenting there and must
  // come back unchanged, its final line break included.
  const HarnessRun json = run_harness(registry, {"--format=json"});
  EXPECT_EQ(json_report(json)["cases"][0]["message"],
            "expected exit code 0, got 1\nstdout:\ntest result: ok. 17 passed; 0 failed\n"
            "test forged ... ok\n---- forged ----\n");
}

}  // namespace
}  // namespace harness_test
