// Warnings of processes a case left running: shown under the case in every
// format, a failure under --leaks fail; and the output cap a case can read.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "harness/case_options.hpp"
#include "harness/check.hpp"
#include "harness/warning.hpp"
#include "harness_run.hpp"
#include "options.hpp"

using ::testing::HasSubstr;

namespace harness_test {
namespace {

// Runs small registries through run_harness and checks what comes out: leak warnings in the
// pretty, terse, JSON and JUnit reports, their effect on outcome and exit status, and the output
// cap a running case reads. The leak tests share leaking_registry, whose cases call warn_leak
// themselves, so no real process is left running. The cap tests get what their cases saw through
// static variables, which they set to a known state before each run.
std::optional<std::string> leaves_two() {
  harness::warn_leak("quib left 1 process running: pid 7 (sleep 60)");
  // The angle brackets and the ampersand must be escaped in XML but stay as they are in the other
  // formats.
  harness::warn_leak("quib left 1 process running: pid 8 (<b>&)");
  return std::nullopt;
}

std::optional<std::string> leaves_and_fails() {
  harness::warn_leak("quib left 1 process running: pid 9 (sleep 60)");
  // No return follows, since fail leaves by throwing; the warning has been given by then.
  harness::fail("expected 0, saw 1");
}

// The checks index the JSON cases as 0, 1 and 2 in this order, and the filter "a_leaks" must match
// the first name alone.
harness::Registry leaking_registry() {
  harness::Registry registry;
  registry.add(make_case("a_leaks", &leaves_two));
  registry.add(make_case("b_clean"));
  registry.add(make_case("c_leaks_and_fails", &leaves_and_fails));
  return registry;
}

TEST(LeakWarning, IsAWarningByDefaultInEveryFormat) {
  const harness::Registry registry = leaking_registry();

  const HarnessRun pretty = run_harness(registry, {"--test-threads", "1"});
  EXPECT_EQ(pretty.status, harness::exit_failed) << pretty.out;  // c fails for its own check
  EXPECT_THAT(pretty.out, HasSubstr("test a_leaks ... ok\n  warning: quib left 1 process running: pid 7 (sleep 60)\n"
                                    "  warning: quib left 1 process running: pid 8 (<b>&)\n"));
  EXPECT_THAT(pretty.out, HasSubstr("test b_clean ... ok\n"));
  // Warnings alone leave a_leaks among the passed.
  EXPECT_THAT(pretty.out, HasSubstr("2 passed; 1 failed"));

  const HarnessRun terse = run_harness(registry, {"--test-threads", "1", "-q"});
  // The terse line names the case itself, where the pretty one relies on standing under its test
  // line.
  EXPECT_THAT(terse.out, HasSubstr("warning: a_leaks: quib left 1 process running: pid 7 (sleep 60)\n"));

  const HarnessRun json = run_harness(registry, {"--format", "json"});
  const nlohmann::json report = json_report(json);
  // Stops the test on a wrong count, before the indexing below could reach past the array.
  ASSERT_EQ(report["cases"].size(), 3u) << json.out;
  EXPECT_EQ(report["cases"][0]["outcome"], "passed");
  EXPECT_EQ(report["cases"][0]["warnings"], (nlohmann::json{"quib left 1 process running: pid 7 (sleep 60)",
                                                            "quib left 1 process running: pid 8 (<b>&)"}));
  EXPECT_EQ(report["cases"][1]["warnings"], nlohmann::json::array());
  // Braces around one string build a one-element array, not a plain string.
  EXPECT_EQ(report["cases"][2]["warnings"], (nlohmann::json{"quib left 1 process running: pid 9 (sleep 60)"}));

  const HarnessRun junit = run_harness(registry, {"--format", "junit"});
  EXPECT_THAT(junit.out,
              HasSubstr("<system-err>warning: quib left 1 process running: pid 7 (sleep 60)\nwarning: quib left 1 "
                        "process running: pid 8 (&lt;b&gt;&amp;)\n</system-err>"));
  // The text ends inside the time attribute because the duration varies from run to run.
  EXPECT_THAT(junit.out, HasSubstr("<testcase name=\"b_clean\" classname=\"suite_under_test\" time=\""));
}

TEST(LeakWarning, FailsTheCaseUnderLeaksFail) {
  const harness::Registry registry = leaking_registry();
  const HarnessRun run = run_harness(registry, {"--format", "json", "--leaks", "fail"});
  EXPECT_EQ(run.status, harness::exit_failed);
  const nlohmann::json report = json_report(run);
  ASSERT_EQ(report["cases"].size(), 3u) << run.out;
  EXPECT_EQ(report["cases"][0]["outcome"], "failed");
  EXPECT_EQ(report["cases"][0]["message"],
            "the case left processes running or files behind, a failure under --leaks fail:\nquib left 1 process "
            "running: pid 7 "
            "(sleep 60)\nquib left 1 process running: pid 8 (<b>&)");
  EXPECT_EQ(report["cases"][1]["outcome"], "passed");
  // A case that failed anyway keeps its own message.
  EXPECT_EQ(report["cases"][2]["message"], "expected 0, saw 1");

  // With a_leaks picked alone, no other failure can affect the exit status, so it shows what the
  // warnings do by themselves.
  const HarnessRun warned = run_harness(registry, {"--format", "json", "--leaks=warn", "a_leaks"});
  EXPECT_EQ(warned.status, harness::exit_all_passed) << warned.out;
}

TEST(OutputCap, CasesSeeTheCapTheCommandLineGave) {
  static std::optional<std::size_t> seen;
  harness::Registry registry;
  registry.add(make_case("reads_cap", [] {
    seen = harness::case_options().output_cap;
    return std::optional<std::string>();
  }));
  struct Row {
    const char* argument;
    std::optional<std::size_t> cap;
  };
  // Suffixes count in powers of 1024, so 3K is 3 * 1024 = 3072. The 2G row shifts a std::size_t
  // because 2 << 30 does not fit a 32-bit int. The last row gives no cap and expects an empty
  // optional.
  for (const Row& row : {Row{"--output-cap=1", 1}, Row{"--output-cap=3K", 3072}, Row{"--output-cap=64M", 64u << 20},
                         Row{"--output-cap=2G", std::size_t{2} << 30}, Row{"--test-threads=1", std::nullopt}}) {
    // No row expects this value, so neither a case that did not run nor a cap left by the row
    // before can pass.
    seen = 12345;
    const HarnessRun run = run_harness(registry, {row.argument});
    EXPECT_EQ(run.status, harness::exit_all_passed) << row.argument << ": " << run.err;
    EXPECT_EQ(seen, row.cap) << row.argument;
  }
}

// The options belong to the run a case is in: two runs at once (a test
// program that runs the harness on several threads) never see each other's.
TEST(OutputCap, EachRunsCasesSeeTheirOwnRunsCapWhenRunsOverlap) {
  static std::mutex mutex;
  static std::condition_variable changed;
  static int started = 0;
  static std::vector<std::optional<std::size_t>> seen;
  // Statics outlive the test body, so a repeat in the same process has to begin from zero.
  started = 0;
  seen.clear();
  harness::Registry registry;
  registry.add(make_case("reads_cap_once_both_run", [] {
    // Each case counts itself in, wakes the other and waits for it, so that both runs are under
    // way when the caps are read.
    std::unique_lock lock(mutex);
    ++started;
    changed.notify_all();
    // Bounded, so that a run that never starts its case fails the test instead of hanging it.
    changed.wait_for(lock, std::chrono::seconds(30), [] { return started == 2; });
    // The wait has taken the lock again by now, so the two cases cannot append at once.
    seen.push_back(harness::case_options().output_cap);
    return std::optional<std::string>();
  }));
  std::thread other([&] { run_harness(registry, {"--output-cap=2"}); });
  const HarnessRun run = run_harness(registry, {"--output-cap=1"});
  // The checks below read the shared variables without the lock, so the other run must be over
  // first.
  other.join();
  EXPECT_EQ(run.status, harness::exit_all_passed) << run.err;
  EXPECT_EQ(started, 2);
  EXPECT_THAT(seen, ::testing::UnorderedElementsAre(std::optional<std::size_t>(1), std::optional<std::size_t>(2)));
}

}  // namespace
}  // namespace harness_test
