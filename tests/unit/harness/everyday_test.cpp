// What a developer types every day: glob filters, --version, --durations,
// --last-failed; what every report says about the file under test; and the
// hooks through which a case's programs reach the report (--keep-failed,
// recorded output).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "harness/case_options.hpp"
#include "harness/case_record.hpp"
#include "harness/check.hpp"
#include "harness/main.hpp"
#include "harness_run.hpp"
#include "support/run_root.hpp"
#include "support/scratch_directory.hpp"

using ::testing::HasSubstr;
using ::testing::Not;

namespace harness_test {
namespace {

namespace fs = std::filesystem;

// A path as the text reports show it: as the platform writes it (none of
// these paths holds a backslash that could pass for an escape).
std::string as_reported(const fs::path& path) { return path.string(); }

harness::Registry named(std::vector<std::pair<const char*, harness::CaseEntry>> cases) {
  harness::Registry registry;
  for (const auto& [name, entry] : cases) registry.add(make_case(name, entry));
  return registry;
}

// Reads the names from the JSON report, so the run must have been made with --format=json. They
// come in the report's order, which need not be the order of registration.
std::vector<std::string> ran(const HarnessRun& run) {
  std::vector<std::string> names;
  const nlohmann::json report = json_report(run);
  for (const auto& entry : report.at("cases")) names.push_back(entry.at("name"));
  return names;
}

TEST(EverydayTest, GlobFiltersMatchWholeNamesBesideSubstrings) {
  const harness::Registry registry = named({{"trampoline_forwards", &passes},
                                            {"trampoline_guard", &passes},
                                            {"handoff_trampoline", &passes},
                                            {"list_a1", &passes},
                                            {"list_b22", &passes}});
  struct Row {
    std::vector<std::string> arguments;
    std::vector<std::string> expected;
  };
  const std::vector<Row> rows = {
      {{"trampoline_*"}, {"trampoline_forwards", "trampoline_guard"}},
      {{"trampoline"}, {"handoff_trampoline", "trampoline_forwards", "trampoline_guard"}},
      {{"*trampoline"}, {"handoff_trampoline"}},
      {{"list_??"}, {"list_a1"}},
      {{"list_?*"}, {"list_a1", "list_b22"}},
      {{"*_g*d"}, {"trampoline_guard"}},
      {{"--exact", "trampoline_*"}, {"trampoline_forwards", "trampoline_guard"}},
      {{"*", "--skip", "*trampoline*"}, {"list_a1", "list_b22"}},
  };
  for (const Row& row : rows) {
    std::vector<std::string> arguments = row.arguments;
    arguments.push_back("--format=json");
    const HarnessRun run = run_harness(registry, arguments);
    EXPECT_EQ(ran(run), row.expected) << testing::PrintToString(row.arguments) << run.err;
  }
  // Both names go on for more than one character after "trampoline_", so nothing matches, and that
  // has an exit status of its own.
  EXPECT_EQ(run_harness(registry, {"trampoline_?"}).status, harness::exit_nothing_selected);
}

TEST(EverydayTest, VersionNamesTheProgramAndWhatItTests) {
  harness::RunEnvironment environment;
  // A path that does not exist: --version has to report it as missing and still succeed.
  environment.under_test = fs::path("/no/such/dir/quib.exe");
  const HarnessRun run = run_harness(named({{"a", &passes}}), {"--version"}, environment);
  EXPECT_EQ(run.status, harness::exit_all_passed);
  EXPECT_TRUE(run.out.starts_with("suite_under_test ")) << run.out;
  EXPECT_THAT(run.out, HasSubstr("\ntesting /no/such/dir/quib.exe: missing"));
  EXPECT_EQ(run.err, "");
}

// sleep_for waits at least the time given, so these cases have a lower bound but no upper one. The
// order expected below holds as long as the 20 ms case does not overrun the 40 ms one.
std::optional<std::string> sleeps_20ms() {
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  return std::nullopt;
}
std::optional<std::string> sleeps_40ms() {
  std::this_thread::sleep_for(std::chrono::milliseconds(40));
  return std::nullopt;
}

TEST(EverydayTest, DurationsListsTheSlowestCasesFirst) {
  const harness::Registry registry = named({{"fast", &passes}, {"slow", &sleeps_40ms}, {"medium", &sleeps_20ms}});
  // Two of the three cases are asked for, so the fastest one must drop out of the list.
  const HarnessRun run = run_harness(registry, {"--durations", "2"});
  const std::size_t heading = run.out.find("\nslowest 2 cases:\n");
  ASSERT_NE(heading, std::string::npos) << run.out;
  // Searching starts at the heading, so earlier lines of the report cannot match. If one of these
  // two entries is missing, find returns npos, the largest size_t, and a comparison below fails.
  const std::size_t slow = run.out.find("s slow\n", heading);
  const std::size_t medium = run.out.find("s medium\n", heading);
  EXPECT_LT(slow, medium) << run.out;
  EXPECT_EQ(run.out.find("s fast\n", heading), std::string::npos) << run.out;
  // The closing line stays last, where readers of the report look for it.
  EXPECT_LT(medium, run.out.find("\ntest result: ", heading)) << run.out;
  // A list of zero cases is refused as a usage error rather than printed empty.
  EXPECT_EQ(run_harness(registry, {"--durations=0"}).status, harness::exit_usage);
}

// Steers b_case from the test, since a case takes no arguments.
bool b_should_fail = true;
std::optional<std::string> b_case() {
  harness::check(!b_should_fail, "b broke");
  return std::nullopt;
}

// Follows the recorded state through a chain of runs on one state directory. Each run both reads
// the last result and replaces it for the cases it ran, so the order of the runs matters.
TEST(EverydayTest, LastFailedRunsWhatFailedLastTime) {
  const support::ScratchDirectory state{"harness-everyday-"};
  harness::RunEnvironment environment;
  environment.state_directory = state.path();
  const harness::Registry registry = named({{"a", &passes}, {"b", &b_case}, {"c", &passes}});

  EXPECT_EQ(run_harness(registry, {"--last-failed"}).status, harness::exit_usage) << "no state directory";

  // With nothing recorded, the option falls back to all cases instead of selecting none. This run
  // also records the failure of b that the next one relies on.
  HarnessRun run = run_harness(registry, {"--last-failed", "--format=json"}, environment);
  EXPECT_EQ(ran(run), (std::vector<std::string>{"a", "b", "c"})) << "nothing recorded yet: all";
  EXPECT_THAT(run.err, HasSubstr("no case failed in the last run"));

  run = run_harness(registry, {"--last-failed", "--format=json"}, environment);
  EXPECT_EQ(ran(run), std::vector<std::string>{"b"});
  // A run of other cases alone (as ctest runs them) leaves b's failure listed.
  run_harness(registry, {"--exact", "a"}, environment);
  run = run_harness(registry, {"--last-failed", "--format=json"}, environment);
  EXPECT_EQ(ran(run), std::vector<std::string>{"b"});
  // The next run still picks b, as it failed the time before, but now it passes and leaves the
  // record. The run after that therefore finds no failure and takes all three.
  b_should_fail = false;
  run = run_harness(registry, {"--last-failed", "--format=json"}, environment);
  EXPECT_EQ(ran(run), std::vector<std::string>{"b"});
  EXPECT_EQ(run.status, harness::exit_all_passed);
  run = run_harness(registry, {"--last-failed", "--format=json"}, environment);
  EXPECT_EQ(ran(run), (std::vector<std::string>{"a", "b", "c"})) << "b passed last time";
  // Restores the starting value for a repeated run of this test in the same process.
  b_should_fail = true;
}

int wobbly_runs = 0;
// Fails on runs 1, 3 and so on, and passes on the even ones, so a single retry is enough to turn a
// failure into a pass.
std::optional<std::string> fails_on_odd_runs() {
  harness::check(++wobbly_runs % 2 == 0, "wobbly broke");
  return std::nullopt;
}

// A case that passed only when run again is as suspect as one that failed:
// --last-failed runs it again.
TEST(EverydayTest, LastFailedKeepsACaseThatWasFlaky) {
  const support::ScratchDirectory state{"harness-everyday-"};
  harness::RunEnvironment environment;
  environment.state_directory = state.path();
  const harness::Registry registry = named({{"a", &passes}, {"wobbly", &fails_on_odd_runs}});

  // The count must start at zero, or the first attempt could be an even one and pass without a
  // retry.
  wobbly_runs = 0;
  HarnessRun run = run_harness(registry, {"--retries=1", "--format=json"}, environment);
  // A flaky case does not fail the run by default, so the status alone cannot show what happened;
  // the loop below looks at the outcome itself.
  ASSERT_EQ(run.status, harness::exit_all_passed) << run.out;
  const nlohmann::json report = json_report(run);
  for (const auto& entry : report.at("cases")) {
    if (entry.at("name") == "wobbly") {
      ASSERT_EQ(entry.at("outcome"), "flaky") << entry;
    }
  }
  // This is wobbly's third run, and it fails. The test looks at which case was selected, not at
  // how it ended.
  run = run_harness(registry, {"--last-failed", "--format=json"}, environment);
  EXPECT_EQ(ran(run), std::vector<std::string>{"wobbly"}) << "the flaky case is remembered; " << run.err;
}

TEST(EverydayTest, EveryReportNamesTheFileUnderTest) {
  const support::ScratchDirectory directory{"harness-everyday-"};
  const fs::path file = directory.path() / "quib.exe";
  // The temporary stream closes at the end of the statement, so all five bytes are on disk before
  // a run reads the size.
  std::ofstream(file) << "12345";
  harness::RunEnvironment environment;
  environment.under_test = file;
  const harness::Registry registry = named({{"a", &passes}});

  HarnessRun run = run_harness(registry, {}, environment);
  EXPECT_TRUE(run.out.starts_with("testing " + as_reported(file) + " (5 bytes, modified ")) << run.out;

  // The same facts are checked in each format: text puts them in the opening line, JSON in the
  // "started" object and JUnit in properties.
  run = run_harness(registry, {"--format=json"}, environment);
  const nlohmann::json under_test = json_report(run).at("started").at("under_test");
  EXPECT_EQ(under_test.at("path"), file.string());
  EXPECT_EQ(under_test.at("size"), 5);
  EXPECT_TRUE(under_test.at("modified").get<std::string>().ends_with(" UTC")) << under_test;
  EXPECT_TRUE(under_test.at("problem").is_null());

  run = run_harness(registry, {"--format=junit"}, environment);
  EXPECT_THAT(run.out, HasSubstr("<property name=\"under_test\" value=\"" + file.string() + "\"/>"));
  EXPECT_THAT(run.out, HasSubstr("<property name=\"under_test.size\" value=\"5\"/>"));

  // The environment is unchanged, so this also shows that the file is looked up anew for each run.
  // Its absence is reported, and the run goes on.
  fs::remove(file);
  run = run_harness(registry, {}, environment);
  EXPECT_TRUE(run.out.starts_with("testing " + as_reported(file) + ": missing (No such file or directory)\nrunning"))
      << run.out;
}

// Written without a lock and compared in order, which is why the runs that fill it use
// --test-threads=1.
std::vector<std::string> notes_seen;  // (case, failed) pairs as the notes ran

// Both notes have to be registered before harness::fail, which throws and ends the case. The angle
// brackets in the recorded output are there to be escaped in the JUnit report.
std::optional<std::string> keeps_and_fails() {
  harness::after_case([](bool failed) {
    notes_seen.push_back(std::string("first ") + (failed ? "failed" : "passed"));
    return std::string("kept: first");
  });
  harness::after_case([](bool failed) {
    notes_seen.push_back(std::string("second ") + (failed ? "failed" : "passed"));
    return std::string("repro: second");
  });
  harness::record_case_output("out <text>\n", "err text\n");
  harness::fail("broke");
}

// Its note returns a line although the case passes, so that the test can see the note run and its
// line left out.
std::optional<std::string> keeps_and_passes() {
  harness::after_case([](bool failed) {
    notes_seen.push_back(std::string("passing ") + (failed ? "failed" : "passed"));
    return std::string("never shown");
  });
  return std::nullopt;
}

TEST(EverydayTest, KeepFailedRunsTheCasesNotesAndShowsTheirLinesUnderTheFailure) {
  const harness::Registry registry = named({{"a_fails", &keeps_and_fails}, {"b_passes", &keeps_and_passes}});
  // The list outlives a test, so entries from an earlier run would spoil the comparison.
  notes_seen.clear();
  HarnessRun run = run_harness(registry, {"--test-threads=1"});
  EXPECT_TRUE(notes_seen.empty()) << "without --keep-failed nothing is registered";
  EXPECT_THAT(run.out, Not(HasSubstr("kept: ")));

  run = run_harness(registry, {"--test-threads=1", "--keep-failed"});
  // Like destructors: the last registered runs first; a passing case's note
  // runs too, so that it can release what it held.
  EXPECT_EQ(notes_seen, (std::vector<std::string>{"second failed", "first failed", "passing passed"}));
  EXPECT_THAT(run.out, HasSubstr("broke\nrepro: second\nkept: first\n"));
  EXPECT_THAT(run.out, Not(HasSubstr("never shown")));

  run = run_harness(registry, {"--test-threads=1", "--keep-failed", "--format=json"});
  // The JSON array has the same last-registered-first order as the text report.
  EXPECT_EQ(json_report(run).at("cases").at(0).at("kept"), nlohmann::json({"repro: second", "kept: first"}));

  // Recorded output does not depend on --keep-failed, which is absent here. The "<text>" of the
  // case must appear as &lt;text&gt; to keep the XML well formed.
  run = run_harness(registry, {"--test-threads=1", "--format=junit"});
  EXPECT_THAT(run.out, HasSubstr("<system-out>out &lt;text&gt;\n</system-out>"));
  EXPECT_THAT(run.out, HasSubstr("<system-err>err text\n</system-err>"));
}

// Filled from inside a case, because the settings of a run are in force there and have gone back
// to the defaults once it is over.
std::optional<fs::path> root_seen;
std::optional<std::string> notes_the_root() {
  root_seen = harness::kept_directory_root();
  return std::nullopt;
}

// Under --keep-failed alone, a directory of the run's own in TMPDIR (0700,
// a fresh name), gone at the end when nothing was kept in it.
TEST(EverydayTest, KeptDirectoriesGoToTheUndeclaredOutputsDirectoryOrOneOfTheRunsOwn) {
  const harness::Registry registry = named({{"a", &notes_the_root}});
  const support::ScratchDirectory scratch{"kept-root-"};
  harness::RunEnvironment environment;
  // The directory is named but not created, so the run itself has to make it.
  environment.variables["TEST_UNDECLARED_OUTPUTS_DIR"] = (scratch.path() / "outputs").string();
  run_harness(registry, {"--keep-failed"}, environment);
  EXPECT_EQ(root_seen, fs::absolute(scratch.path() / "outputs"));
  EXPECT_TRUE(fs::is_directory(scratch.path() / "outputs")) << "made when missing";
  // The variable alone does not ask for anything to be kept: without --keep-failed a case sees no
  // root.
  run_harness(registry, {}, environment);
  EXPECT_EQ(root_seen, std::nullopt);
  // No environment is passed, so the variable is not set and the run falls back to a directory of
  // its own.
  run_harness(registry, {"--keep-failed"});
  ASSERT_TRUE(root_seen.has_value());
  // Windows gives its temporary directory with a separator at the end.
  fs::path temporary = support::temporary_directory();
  // Paths are compared by their parts, so "/tmp/" and "/tmp" are unequal. The first has an empty
  // file name, and its parent_path is "/tmp", the form that root_seen->parent_path() gives.
  if (!temporary.has_filename()) temporary = temporary.parent_path();
  EXPECT_EQ(root_seen->parent_path(), temporary) << *root_seen;
  EXPECT_TRUE(root_seen->filename().string().starts_with("handoff-kept-")) << *root_seen;
  EXPECT_FALSE(fs::exists(*root_seen)) << "nothing was kept in it";
  EXPECT_FALSE(harness::case_options().keep_failed) << "outside a case, the defaults";
}

}  // namespace
}  // namespace harness_test
