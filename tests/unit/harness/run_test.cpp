// Running cases: isolation of failures, exit statuses, worker threads and order.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <regex>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "execute.hpp"
#include "harness/check.hpp"
#include "harness/main.hpp"
#include "harness/registry.hpp"
#include "harness_run.hpp"

using ::testing::HasSubstr;
using ::testing::Not;

namespace harness_test {
namespace {

// Builds registries of small cases, runs them through run_harness and checks the exit status, the
// report, the error stream and the order or overlap of the cases. The first helpers are case
// bodies that each end in a different way: a failure, an exception or a status. The journaled
// cases take no arguments and share one Journal through a global pointer, so the fixture sets that
// pointer and clears hold before a run, and a test then raises hold to the number of cases that
// must overlap. The tests read the journal without its lock, after run_harness has returned.
std::optional<std::string> fails_with_message() { harness::fail("expected exit code 0, got 1"); }
std::optional<std::string> throws_std_error() { throw std::runtime_error("disk full"); }
// An int is not derived from std::exception and has no what() to quote, which is why the test
// checks only the prefix of this case's message.
std::optional<std::string> throws_non_std() { throw 42; }
// The actual value comes first and the expected one second: "seen" is printed after "actual:" and
// "wanted" after "expected:".
std::optional<std::string> fails_check_eq() {
  harness::check_eq(std::string("seen"), "wanted", "stdout differs");
  return std::nullopt;
}
int returns_three() { return 3; }

// The result refers into the report, so the report must outlive it. A missing name throws with the
// whole report in the text, which shows what was there instead.
const nlohmann::json& case_named(const nlohmann::json& report, std::string_view name) {
  for (const auto& entry : report.at("cases")) {
    if (entry.at("name") == name) return entry;
  }
  throw std::runtime_error("no case named " + std::string(name) + " in " + report.dump());
}

TEST(RunTest, FailingAndThrowingCasesDoNotStopTheOthers) {
  // Static, so the lambda can use it without a capture; a lambda without captures converts to a
  // plain function pointer, like the other bodies here. Atomic, because with four workers both
  // passing cases may count at once.
  static std::atomic<int> passing_runs{0};
  passing_runs = 0;
  auto passes_counted = [] {
    ++passing_runs;
    return std::optional<std::string>();
  };
  harness::Registry registry;
  registry.add(make_case("a_passes", passes_counted));
  registry.add(make_case("b_fails", &fails_with_message));
  registry.add(make_case("c_throws", &throws_std_error));
  registry.add(make_case("d_throws_other", &throws_non_std));
  registry.add(make_case("e_check_eq", &fails_check_eq));
  registry.add(make_case("f_status", &harness::entry_for<&returns_three>));
  registry.add(make_case("g_passes", passes_counted));

  for (const std::string threads : {"1", "4"}) {
    SCOPED_TRACE("--test-threads " + threads);
    // Without this reset the second round would see 4 runs instead of 2.
    passing_runs = 0;
    const HarnessRun run = run_harness(registry, {"--format", "json", "--test-threads", threads});
    EXPECT_EQ(run.status, harness::exit_failed);
    EXPECT_EQ(passing_runs, 2);
    const nlohmann::json report = json_report(run);
    EXPECT_EQ(report.at("passed"), 2);
    // The five are b to f: one explicit failure, two exceptions, one failed check and one status
    // of 3.
    EXPECT_EQ(report.at("failed"), 5);
    EXPECT_EQ(case_named(report, "b_fails").at("message"), "expected exit code 0, got 1");
    EXPECT_EQ(case_named(report, "c_throws").at("message"), "unexpected error: disk full");
    const std::string other = case_named(report, "d_throws_other").at("message");
    // rfind from position 0 can match only at the very start, so a result of 0 means the message
    // begins with the prefix; the rest is left open.
    EXPECT_EQ(other.rfind("unexpected error: ", 0), 0u) << other;
    EXPECT_EQ(case_named(report, "e_check_eq").at("message"),
              "assertion `actual == expected` failed: stdout differs\n  expected: \"wanted\"\n    actual: \"seen\"");
    EXPECT_EQ(case_named(report, "f_status").at("message"),
              "the test returned a termination value with a non-zero status code (3) which indicates a "
              "failure");
    EXPECT_EQ(case_named(report, "g_passes").at("outcome"), "passed");
  }
}

TEST(RunTest, ExitStatusSaysWhetherEveryCaseThatRanPassed) {
  harness::Registry registry;
  registry.add(make_case("passes"));
  registry.add(make_case("fails", &fails_with_message));
  registry.add(make_ignored_case("ignored_fails", "known broken", &fails_with_message));

  struct Row {
    std::vector<std::string> arguments;
    int status;
  };
  // Plain filters match parts of names: "s" occurs in all three, so skipping it leaves nothing
  // selected. With --exact, "fails" no longer takes in "ignored_fails". The last two rows do run
  // the ignored case, so its failure counts.
  const Row rows[] = {
      {{"passes"}, harness::exit_all_passed},
      {{}, harness::exit_failed},
      {{"--exact", "fails"}, harness::exit_failed},
      {{"no_such_case"}, harness::exit_nothing_selected},
      {{"no_such_case", "--allow-empty"}, harness::exit_all_passed},  // none ran, none failed
      {{"--skip", "s"}, harness::exit_nothing_selected},
      {{"--exact", "ignored_fails"}, harness::exit_all_passed},  // reported as ignored, not run
      {{"--ignored"}, harness::exit_failed},
      {{"ignored_", "--include-ignored"}, harness::exit_failed},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::PrintToString(row.arguments));
    const HarnessRun run = run_harness(registry, row.arguments);
    EXPECT_EQ(run.status, row.status) << run.out << run.err;
  }
  EXPECT_EQ(run_harness(harness::Registry(), {}).status, harness::exit_nothing_selected);
  EXPECT_EQ(run_harness(harness::Registry(), {"--allow-empty"}).status, harness::exit_all_passed);
}

// Order and overlap of case runs, shared by the cases of one test at a time.
struct Journal {
  // Guards the fields below while cases run on several threads.
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<int> started;
  int running = 0;
  // The peak of running. It never falls during a run, so a waiting case cannot miss the moment
  // when enough cases overlapped.
  int most_running = 0;
};
// Points to the running test's journal and is null outside a JournaledRunTest, so a journaled case
// may run only under that fixture.
Journal* journal = nullptr;

// Case I records its start and, while `hold` is set, waits (boundedly) until
// `hold` cases run at once.
int hold = 0;

template <int I>
std::optional<std::string> journaled() {
  std::unique_lock lock(journal->mutex);
  journal->started.push_back(I);
  journal->most_running = std::max(journal->most_running, ++journal->running);
  journal->changed.notify_all();
  bool met = true;
  if (hold > 0) {
    // Waiting releases the mutex, which lets other cases enter and raise the count. The test is on
    // the peak, not on running: once four have met, a case that wakes late or starts later goes
    // straight on, even if fewer than four are left. The time limit turns a lack of workers into a
    // failure instead of a hang.
    met = journal->changed.wait_for(lock, std::chrono::seconds(20), [] { return journal->most_running >= hold; });
  }
  // The lock is held again here whether the wait succeeded or timed out, and both outcomes must
  // give back their place in the count.
  --journal->running;
  if (!met)
    return "expected " + std::to_string(hold) + " cases at once, saw at most " + std::to_string(journal->most_running);
  return std::nullopt;
}

// The report test spells out 48 in its banner and summary, so those texts must change with this
// number. Names have two digits, which is enough up to 100 cases.
constexpr std::size_t many = 48;

// Makes one separate function per index, journaled<0> to journaled<47>, because an entry takes no
// argument that could tell it its number.
template <std::size_t... I>
std::array<harness::CaseEntry, sizeof...(I)> journaled_entries(std::index_sequence<I...>) {
  return {&journaled<static_cast<int>(I)>...};
}

class JournaledRunTest : public testing::Test {
 protected:
  void SetUp() override {
    journal = &journal_;
    // hold is global, so a value left by an earlier test would otherwise make these cases wait.
    hold = 0;
    const auto entries = journaled_entries(std::make_index_sequence<many>());
    for (std::size_t i = 0; i < many; ++i) {
      // The padding makes name order equal number order; without it "case_10" would sort before
      // "case_2".
      names_[i] = "case_" + std::string(i < 10 ? "0" : "") + std::to_string(i);
    }
    // Registered out of order; the registry sorts them by name.
    for (std::size_t k = 0; k < many; ++k) {
      // 7 and 48 have no common factor, so each index comes up exactly once: 0, 7, 14 and so on to
      // 42, then 49 % 48 = 1.
      const std::size_t i = (k * 7) % many;
      registry_.add(make_case(names_[i], entries[i]));
    }
  }
  void TearDown() override { journal = nullptr; }

  Journal journal_;
  std::array<std::string, many> names_;  // the registry's names point into these
  // Declared after names_ so that it is destroyed first, while the names it points into still
  // exist.
  harness::Registry registry_;
};

TEST_F(JournaledRunTest, OneThreadRunsCasesOneAtATimeInNameOrder) {
  const HarnessRun run = run_harness(registry_, {"--test-threads", "1", "--format", "json"});
  EXPECT_EQ(run.status, harness::exit_all_passed) << run.out;
  std::vector<int> in_order(many);
  for (std::size_t i = 0; i < many; ++i) in_order[i] = static_cast<int>(i);
  EXPECT_EQ(journal_.started, in_order);
  EXPECT_EQ(journal_.most_running, 1);
}

TEST_F(JournaledRunTest, SeveralThreadsRunCasesAtOnceAndEachOnce) {
  hold = 4;  // each case waits until four have run at once, which needs four workers
  const HarnessRun run = run_harness(registry_, {"--test-threads", "4", "--format", "json"});
  EXPECT_EQ(run.status, harness::exit_all_passed) << run.out;
  // Exactly four: hold demands at least that many at once, and the thread option allows no more.
  EXPECT_EQ(journal_.most_running, 4);
  // Start order varies between workers, so a sorted copy is compared; a case that was lost or run
  // twice would still show.
  std::vector<int> started = journal_.started;
  std::sort(started.begin(), started.end());
  std::vector<int> each_once(many);
  for (std::size_t i = 0; i < many; ++i) each_once[i] = static_cast<int>(i);
  EXPECT_EQ(started, each_once);
  EXPECT_EQ(json_report(run).at("passed"), many);
}

TEST_F(JournaledRunTest, DefaultWorkersRunManyCasesAtOnce) {
  hold = 8;  // the default is at least eight workers
  const HarnessRun run = run_harness(registry_, {"--format", "json"});
  EXPECT_EQ(run.status, harness::exit_all_passed) << run.out;
  EXPECT_GE(journal_.most_running, 8);
}

TEST_F(JournaledRunTest, ParallelReportLinesNeverMix) {
  const HarnessRun run = run_harness(registry_, {"--test-threads", "8"});
  EXPECT_EQ(run.status, harness::exit_all_passed) << run.out;
  std::istringstream lines(run.out);
  std::string line;
  std::getline(lines, line);
  EXPECT_EQ(line, "running 48 tests");
  std::set<std::string> reported;
  const std::regex case_line("test (case_[0-9]{2}) \\.\\.\\. ok");
  // The count is tested before getline, so the loop ends without consuming the blank line that is
  // checked next.
  for (std::size_t i = 0; i < many && std::getline(lines, line); ++i) {
    std::smatch match;
    ASSERT_TRUE(std::regex_match(line, match, case_line)) << "line: " << line;
    reported.insert(match[1]);
  }
  // 48 matching lines with 48 different names mean that no case was reported twice.
  EXPECT_EQ(reported.size(), many);
  std::getline(lines, line);
  EXPECT_EQ(line, "");
  std::getline(lines, line);
  EXPECT_EQ(line.rfind("test result: ok. 48 passed; 0 failed; 0 ignored; 0 filtered out; ", 0), 0u) << line;
}

TEST(RunTest, DefaultWorkerCountSuitsCasesThatWaitOnChildren) {
  struct Row {
    unsigned hardware_threads;
    std::size_t cases;
    std::size_t workers;
  };
  // The rows fit four workers per hardware thread, at least 8, but no more than there are cases: 4
  // threads give 16, 16 threads would give 64 but 17 cases cap it at 17, and no cases need no
  // workers.
  const Row rows[] = {
      {2, 100, 8}, {4, 100, 16}, {16, 100, 64}, {0, 100, 8},  // 0: unknown
      {2, 3, 3},   {16, 17, 17}, {2, 0, 0},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(harness::default_worker_count(row.hardware_threads, row.cases), row.workers)
        << row.hardware_threads << " hardware threads, " << row.cases << " cases";
  }
}

std::optional<std::string> sleeps_briefly() {
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  return std::nullopt;
}

TEST(RunTest, ACaseRunningPastTheThresholdIsNamedOnceOnStderr) {
  harness::Registry registry;
  registry.add(make_case("quick"));
  registry.add(make_case("slow_one", &sleeps_briefly));
  harness::RunEnvironment environment;
  environment.slow_after = std::chrono::milliseconds(50);
  for (const char* threads : {"1", "2"}) {
    SCOPED_TRACE(std::string("--test-threads ") + threads);
    const HarnessRun run = run_harness(registry, {"--test-threads", threads}, environment);
    EXPECT_EQ(run.status, harness::exit_all_passed);
    // Comparing the whole stream also rules out a second note and a note about the quick case.
    EXPECT_EQ(run.err, "note: case slow_one has been running for over 0.05 s\n");
    EXPECT_THAT(run.out, Not(HasSubstr("note:")));  // the report stays clean
  }
  // Below the threshold nothing is said.
  environment.slow_after = std::chrono::seconds(60);
  EXPECT_EQ(run_harness(registry, {}, environment).err, "");
}

}  // namespace
}  // namespace harness_test
