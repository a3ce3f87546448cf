// Hunting flaky cases: --repeat, --shuffle / --seed and --fail-fast.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <mutex>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "harness/check.hpp"
#include "harness/main.hpp"
#include "harness_run.hpp"

using ::testing::HasSubstr;

namespace harness_test {
namespace {

// Guards started while cases run on several threads. The tests read and clear the list between
// runs, when no case is active.
std::mutex started_mutex;
// One letter for each start of a recording case. Its order says something about the run's order
// just when a single thread is used.
std::vector<std::string> started;

// The letter is a template argument because a case takes no parameters: each &records<'x'> is a
// separate function that knows its own letter.
template <char Name>
std::optional<std::string> records() {
  const std::lock_guard lock(started_mutex);
  started.push_back(std::string(1, Name));
  return std::nullopt;
}

int flaky_runs = 0;
// Passes on its first run only.
std::optional<std::string> fails_on_second_run() {
  const int run = ++flaky_runs;
  harness::check(run < 2, "failed on run " + std::to_string(run));
  return std::nullopt;
}

// Needs no return statement, since harness::fail throws.
std::optional<std::string> fails() { harness::fail("broken"); }

class FlakeTest : public testing::Test {
 protected:
  // These globals outlive a test and would carry over into the next. The counters
  // always_flaky_runs and counted_runs are not covered here, so tests that use them set them to
  // zero themselves.
  void SetUp() override {
    started.clear();
    flaky_runs = 0;
  }
};

harness::Registry lettered(std::vector<std::pair<const char*, harness::CaseEntry>> cases) {
  harness::Registry registry;
  for (const auto& [name, entry] : cases) registry.add(make_case(name, entry));
  return registry;
}

TEST_F(FlakeTest, RepeatRunsEveryCaseEachTime) {
  const harness::Registry registry = lettered({{"a", &records<'a'>}, {"b", &records<'b'>}});
  const HarnessRun run = run_harness(registry, {"--repeat", "3", "--format=json", "--test-threads=1"});
  EXPECT_EQ(run.status, harness::exit_all_passed);
  // The whole set runs again each time: a, b, a, b and not a, a, b, b. That makes 3 times 2
  // passes, the 6 below.
  EXPECT_EQ(started, (std::vector<std::string>{"a", "b", "a", "b", "a", "b"}));
  const nlohmann::json report = json_report(run);
  EXPECT_EQ(report.at("passed"), 6);
  EXPECT_EQ(report.at("repetitions"), 3);
}

TEST_F(FlakeTest, RepeatStopsAfterTheRepetitionThatFailedAndSaysWhich) {
  const harness::Registry registry = lettered({{"a", &records<'a'>}, {"flaky", &fails_on_second_run}});
  // The flaky case passes in repetition 1 and fails in repetition 2, which is finished before the
  // run stops. So "a" has started twice and three repetitions are left out.
  HarnessRun run = run_harness(registry, {"--repeat=5", "--format=json", "--test-threads=1"});
  EXPECT_EQ(run.status, harness::exit_failed);
  EXPECT_EQ(started.size(), 2u);  // repetitions 1 and 2, none after
  const nlohmann::json report = json_report(run);
  EXPECT_EQ(report.at("repetitions"), 2);
  EXPECT_EQ(report.at("failed"), 1);
  const auto& cases = report.at("cases");
  // The report holds the cases of both repetitions, so the failed one is searched for by its
  // outcome rather than taken by position.
  const auto failed = std::find_if(cases.begin(), cases.end(), [](const auto& c) { return c["outcome"] == "failed"; });
  ASSERT_NE(failed, cases.end());
  EXPECT_EQ(failed->at("repetition"), 2);
  EXPECT_EQ(failed->at("message"), "failed on run 2");

  // Starts the count afresh, so that the failure falls in repetition 2 again.
  flaky_runs = 0;
  run = run_harness(registry, {"--repeat=5", "--test-threads=1"});
  EXPECT_THAT(run.out, HasSubstr("---- flaky ---- (repetition 2 of 5)\n"));
  EXPECT_THAT(run.out, HasSubstr("filtered out; repetition 2 of 5; finished in"));
}

int always_flaky_runs = 0;
// Fails on its first run of each pair, passes on the second.
std::optional<std::string> fails_then_passes() {
  const int run = ++always_flaky_runs;
  harness::check(run % 2 == 0, "failed on run " + std::to_string(run));
  return std::nullopt;
}

// Counts the attempts from inside the case, independently of what the report claims.
int counted_runs = 0;
std::optional<std::string> fails_counted() {
  ++counted_runs;
  harness::fail("still broken");
}

TEST_F(FlakeTest, RetriesMakeACaseThatPassesAgainFlakyInEveryFormat) {
  const harness::Registry registry = lettered({{"a", &records<'a'>}, {"wobbly", &fails_then_passes}});
  always_flaky_runs = 0;
  // Two retries allow up to three runs, but the case passes on its second and is not run again, so
  // the count stops at 2.
  HarnessRun run = run_harness(registry, {"--retries", "2", "--test-threads=1"});
  EXPECT_EQ(run.status, harness::exit_all_passed) << "flaky is no failure by default: " << run.out;
  EXPECT_EQ(always_flaky_runs, 2);
  EXPECT_THAT(run.out, HasSubstr("test wobbly ... flaky (passed on run 2)\n"));
  EXPECT_THAT(run.out, HasSubstr("---- wobbly ---- (flaky: passed on run 2)\n"));
  EXPECT_THAT(run.out, HasSubstr("failed on run 1\n")) << "the failure it had: " << run.out;
  EXPECT_THAT(run.out, HasSubstr("\nflaky:\n    wobbly\n"));
  EXPECT_THAT(run.out, HasSubstr("test result: ok. 1 passed; 0 failed; 0 ignored; 1 flaky;"));

  always_flaky_runs = 0;
  // The option changes the exit status and not the counts: the case is still one flaky and zero
  // failed. A reader of the JSON needs flaky_fails to tell why the run failed.
  run = run_harness(registry, {"--retries=1", "--format=json", "--flaky-fails"});
  EXPECT_EQ(run.status, harness::exit_failed) << "--flaky-fails: " << run.out;
  const nlohmann::json report = json_report(run);
  EXPECT_EQ(report.at("flaky"), 1);
  EXPECT_EQ(report.at("failed"), 0);
  EXPECT_EQ(report.at("flaky_fails"), true);
  const nlohmann::json& wobbly = report.at("cases").at(1);
  EXPECT_EQ(wobbly.at("outcome"), "flaky");
  EXPECT_EQ(wobbly.at("attempts"), 2);
  // The message comes from the attempt that failed, although the last attempt passed.
  EXPECT_EQ(wobbly.at("message"), "failed on run 1");

  always_flaky_runs = 0;
  // In JUnit the same case is a flakyFailure outside the failures count by default. Under
  // --flaky-fails it becomes an ordinary failure element and is counted, so that the file agrees
  // with the exit status.
  run = run_harness(registry, {"--retries=1", "--format=junit"});
  EXPECT_THAT(run.out, HasSubstr("failures=\"0\""));
  EXPECT_THAT(run.out, HasSubstr("<flakyFailure type=\"flaky\" message=\"flaky: passed on run 2: failed on run 1\">"));
  always_flaky_runs = 0;
  run = run_harness(registry, {"--retries=1", "--format=junit", "--flaky-fails"});
  EXPECT_THAT(run.out, HasSubstr("failures=\"1\""));
  EXPECT_THAT(run.out, HasSubstr("<failure type=\"flaky\" message=\"flaky: passed on run 2: "));
}

TEST_F(FlakeTest, RetriesOfACaseThatKeepsFailingEndInItsLastFailure) {
  counted_runs = 0;
  const HarnessRun run = run_harness(lettered({{"broken", &fails_counted}}), {"--retries=3"});
  EXPECT_EQ(run.status, harness::exit_failed);
  // The first run plus three retries, as none of them passes.
  EXPECT_EQ(counted_runs, 4);
  EXPECT_THAT(run.out, HasSubstr("---- broken ---- (failed 4 runs)\n"));
  // Retries have an upper limit, and a number above it is refused before any use is made of it.
  EXPECT_EQ(run_harness(lettered({{"broken", &fails_counted}}), {"--retries=1001"}).status, harness::exit_usage);
}

TEST_F(FlakeTest, RepeatWithoutFailFastRunsEveryRepetitionAndCountsTheFailures) {
  // Fails on runs 1 and 3 of four.
  const harness::Registry registry = lettered({{"a", &records<'a'>}, {"wobbly", &fails_then_passes}});
  // From zero, four repetitions give runs 1 to 4, and the odd ones fail: "failed 2 of 4".
  always_flaky_runs = 0;
  HarnessRun run = run_harness(registry, {"--repeat=4", "--no-fail-fast", "--test-threads=1"});
  EXPECT_EQ(run.status, harness::exit_failed);
  // Only the passing case records its starts, so this counts repetitions and not cases.
  EXPECT_EQ(started.size(), 4u) << "every repetition ran";
  EXPECT_THAT(run.out, HasSubstr("\nfailures:\n    wobbly: failed 2 of 4\n"));
  EXPECT_THAT(run.out, HasSubstr("repetition 4 of 4; finished in"));

  always_flaky_runs = 0;
  run = run_harness(registry, {"--repeat=4", "--no-fail-fast", "--format=json"});
  EXPECT_EQ(json_report(run).at("failure_counts"), nlohmann::json({{"wobbly", 2}}));
  // The two options contradict each other, and neither wins over the other: the command line is
  // refused.
  EXPECT_EQ(run_harness(registry, {"--fail-fast", "--no-fail-fast"}).status, harness::exit_usage);
}

TEST_F(FlakeTest, TheSeedIsRepeatedInTheSummaryAndIsAStringInJson) {
  const harness::Registry registry = lettered({{"a", &records<'a'>}, {"b", &records<'b'>}});
  // Above 2^53: a reader that takes JSON numbers as doubles would round it.
  const std::string seed = "18446744073709551557";
  HarnessRun run = run_harness(registry, {"--seed", seed});
  EXPECT_THAT(run.out, HasSubstr("shuffled with --seed " + seed + "; finished in"));
  run = run_harness(registry, {"--seed", seed, "--format=json"});
  const nlohmann::json report = json_report(run);
  EXPECT_EQ(report.at("started").at("seed"), seed);
  EXPECT_EQ(report.at("seed"), seed);
  run = run_harness(registry, {"--seed", seed, "--format=junit"});
  EXPECT_THAT(run.out, HasSubstr("<property name=\"seed\" value=\"" + seed + "\"/>"));
}

// Returns the letters in the order the cases started. It clears the shared list first and forces
// one thread, since with more the starts could interleave. When seed_line is given, it receives
// the report's first line, which names the seed of a shuffled run.
std::vector<std::string> order_of(const std::vector<std::string>& arguments, const harness::Registry& registry,
                                  std::string* seed_line = nullptr) {
  started.clear();
  std::vector<std::string> with_one_thread = arguments;
  with_one_thread.push_back("--test-threads=1");
  const HarnessRun run = run_harness(registry, with_one_thread);
  EXPECT_EQ(run.status, harness::exit_all_passed) << run.out << run.err;
  if (seed_line != nullptr) *seed_line = run.out.substr(0, run.out.find('\n'));
  return started;
}

TEST_F(FlakeTest, ShuffleNamesItsSeedAndTheSeedReplaysTheOrder) {
  const harness::Registry registry = lettered({{"a", &records<'a'>},
                                               {"b", &records<'b'>},
                                               {"c", &records<'c'>},
                                               {"d", &records<'d'>},
                                               {"e", &records<'e'>},
                                               {"f", &records<'f'>},
                                               {"g", &records<'g'>},
                                               {"h", &records<'h'>}});
  const std::vector<std::string> name_order = {"a", "b", "c", "d", "e", "f", "g", "h"};

  std::string first_line;
  const std::vector<std::string> shuffled = order_of({"--shuffle"}, registry, &first_line);
  std::smatch seed;
  // Has to match before going on, as the captured seed is used below. The match refers into
  // first_line, so that string must stay unchanged while seed is in use.
  ASSERT_TRUE(std::regex_match(first_line, seed, std::regex("running 8 tests, shuffled with --seed ([0-9]+)")))
      << first_line;
  // Does not demand an order other than name order, because a random seed may happen to produce
  // that one too.
  EXPECT_TRUE(std::is_permutation(shuffled.begin(), shuffled.end(), name_order.begin(), name_order.end()));
  // An explicit seed shuffles by itself; adding --shuffle, as in the next check, must not change
  // the order it gives.
  EXPECT_EQ(order_of({"--seed", seed[1]}, registry), shuffled);
  EXPECT_EQ(order_of({"--shuffle", "--seed=" + std::string(seed[1])}, registry), shuffled);

  // Seeds spread: among a handful, more than one order and not just name order.
  std::set<std::vector<std::string>> orders;
  // Fixed seeds make this part repeatable, unlike the run with a random seed above. The set drops
  // equal orders, so a size above 1 means that at least two seeds differ.
  for (const char* other : {"1", "2", "3", "4", "5"}) orders.insert(order_of({"--seed", other}, registry));
  EXPECT_GT(orders.size(), 1u);
  orders.erase(name_order);
  EXPECT_FALSE(orders.empty());
}

TEST_F(FlakeTest, FailFastStartsNoCaseAfterAFailure) {
  const harness::Registry registry =
      lettered({{"a", &records<'a'>}, {"b_fails", &fails}, {"c", &records<'c'>}, {"d", &records<'d'>}});
  // With one thread nothing else is under way when b_fails ends, so exactly c and d are left, the
  // 2 under "not_run".
  HarnessRun run = run_harness(registry, {"--fail-fast", "--test-threads=1", "--format=json"});
  EXPECT_EQ(run.status, harness::exit_failed);
  EXPECT_EQ(started, std::vector<std::string>{"a"});
  const nlohmann::json report = json_report(run);
  EXPECT_EQ(report.at("not_run"), 2);
  EXPECT_EQ(report.at("cases").size(), 2u);  // only the cases that ran have events

  run = run_harness(registry, {"--fail-fast", "--test-threads=1"});
  EXPECT_THAT(run.out, HasSubstr("stopped after the first failure: 2 not run\n"));
  EXPECT_THAT(run.out, HasSubstr("1 failed; 0 ignored; 2 not run; 0 filtered out;"));
  // JUnit lists the cases that did not run as skipped, whereas the JSON report above has no entry
  // for them.
  run = run_harness(registry, {"--fail-fast", "--test-threads=1", "--format=junit"});
  EXPECT_THAT(run.out, HasSubstr("<testcase name=\"c\" classname=\"suite_under_test\" time=\"0.000\">\n"
                                 "      <skipped message=\"not run: the run stopped after the first failure\"/>"));
  // Without it, every case runs.
  started.clear();
  EXPECT_EQ(run_harness(registry, {"--test-threads=1"}).status, harness::exit_failed);
  // Three starts for four cases, because b_fails does not record itself: a, c and d.
  EXPECT_EQ(started.size(), 3u);
}

}  // namespace
}  // namespace harness_test
