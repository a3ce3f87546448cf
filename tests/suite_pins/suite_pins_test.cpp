// Pins on the suite as built: the one place that states which cases its
// registry holds, in byte order, and the ignore reason, so a dropped case
// file, a renamed case or a mistyped reason fails here; everything else reads
// the cases from the suite's listing. And a suite whose quib lies at a path
// holding a double quote and a backslash builds and passes.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "process/run.hpp"
#include "suite_report.hpp"

namespace {

using ::testing::ElementsAre;

constexpr std::chrono::seconds suite_limit{120};

// Sets QUIB_MODEL_FAULT on each run, so a fault chosen in the calling environment does not carry
// over into these tests.
process::Finished run_suite(const char* suite, std::initializer_list<std::string_view> arguments) {
  process::Command command{suite};
  command.args(arguments).env("QUIB_MODEL_FAULT", "").time_limit(suite_limit);
  return process::run(command);
}

std::string shown(const process::Finished& finished) {
  // A run may end without an exit code, and the optional is then printed as "none" instead of
  // being dereferenced.
  return "exit code " + (finished.exit_code ? std::to_string(*finished.exit_code) : std::string("none")) +
         "\nstdout:\n" + finished.stdout_bytes + "\nstderr:\n" + finished.stderr_bytes;
}

// The suite's registry as `--list --format json` gives it.
std::vector<suite_report::ListedCase> listing_of(const char* suite) {
  const process::Finished listed = run_suite(suite, {"--list", "--format", "json"});
  // EXPECT rather than ASSERT, since ASSERT needs a function returning void. After a failed run
  // the output is therefore still parsed, and callers must cope with a listing that is short or
  // empty.
  EXPECT_EQ(listed.exit_code, 0) << shown(listed);
  return suite_report::read_listing(listed.stdout_bytes);
}

// The ignored cases of a listing.
std::vector<std::string> ignored_in(const std::vector<suite_report::ListedCase>& listing) {
  std::vector<std::string> names;
  for (const suite_report::ListedCase& entry : listing) {
    if (entry.ignored) names.push_back(entry.name);
  }
  return names;
}

// Compares three fields and leaves the reason out, so the registry test checks the reason
// separately.
MATCHER_P3(Listed, name, ignored, runs_quib, "") {
  return arg.name == name && arg.ignored == ignored && arg.runs_quib == runs_quib;
}

// The registry says which cases run quib: the fault matrix expects exactly
// those to stop when quib is missing or cannot start, and no others.
auto quib_case(const char* name) { return Listed(std::string(name), false, true); }
// Neither ignored nor running quib; the two flags passed to Listed are ignored first, then
// runs_quib.
auto library_case(const char* name) { return Listed(std::string(name), false, false); }

TEST(SuitePins, TheRegistryHoldsExactlyTheseCasesInByteOrder) {
  const std::vector<suite_report::ListedCase> listing = listing_of(SUITE_EXECUTABLE);
  // ElementsAre checks number, order and content at once, so a new case must be inserted at its
  // sorted place: "manifest_malformed" comes before "manifest_missing" because 'a' sorts before
  // 'i'.
  EXPECT_THAT(
      listing,
      ElementsAre(Listed(std::string("chain_root_still_uses_stdio_relay"), true, false),
                  library_case("extract_from_missing_plugin"), library_case("extract_from_valid_manifest"),
                  quib_case("handoff_child_defers_via_sentinel_exit_code"),
                  quib_case("handoff_child_does_not_wipe_inbox"),
                  quib_case("handoff_child_env_bypasses_duplicate_guard"),
                  quib_case("handoff_none_when_installpath_has_no_binary"),
                  quib_case("handoff_none_when_installpath_points_to_same_binary"),
                  quib_case("handoff_none_when_manifest_malformed_passes_through"),
                  quib_case("handoff_none_when_manifest_missing_passes_through"),
                  quib_case("handoff_none_when_qmt_dorvix_missing"), library_case("is_same_file_literal_path_equality"),
                  library_case("is_same_file_nonexistent_pair_returns_false"),
                  quib_case("trampoline_forwards_to_new_binary"), quib_case("trampoline_guard_breaks_infinite_loop"),
                  quib_case("under_wrapper_env_causes_exit_2_and_defer_tag"),
                  quib_case("under_wrapper_env_without_handoff_polls_normally")));
  // The EXPECT above lets the test go on after a mismatch, so this stops it before listing[0] is
  // read from an empty vector.
  ASSERT_FALSE(listing.empty());
  // Index 0 is the ignored case just because its name sorts first; a case sorting before
  // "chain_root" would move it.
  EXPECT_EQ(listing[0].reason,
            "negative-control: long-running subprocess fixture deferred; positive assertion in "
            "handoff_child_defers_via_sentinel_exit_code");
}

// Builds the whole expected text from the JSON listing, one line per case, such as
// "chain_root_still_uses_stdio_relay: test (ignored)". Comparing all of stdout also catches a
// changed order or an extra line, for example a heading or a total.
TEST(SuitePins, TheTextListingNamesTheCasesOfTheJsonOneAndMarksTheIgnored) {
  std::string expected;
  for (const suite_report::ListedCase& entry : listing_of(SUITE_EXECUTABLE)) {
    expected += entry.name + ": test" + (entry.ignored ? " (ignored)" : "") + "\n";
  }
  const process::Finished listed = run_suite(SUITE_EXECUTABLE, {"--list"});
  ASSERT_EQ(listed.exit_code, 0) << shown(listed);
  EXPECT_EQ(listed.stdout_bytes, expected);
}

TEST(SuitePins, ReportsAnIgnoredCaseWithTheReasonItIsListedWith) {
  const std::vector<suite_report::ListedCase> listing = listing_of(SUITE_EXECUTABLE);
  const std::vector<std::string> ignored = ignored_in(listing);
  // Besides fixing the count, this makes sure the find_if below finds an entry, as its result is
  // dereferenced unchecked.
  ASSERT_EQ(ignored.size(), 1u) << "the run below asks for the ignored case alone";
  const suite_report::ListedCase& listed = *std::find_if(
      listing.begin(), listing.end(), [](const suite_report::ListedCase& entry) { return entry.ignored; });

  // Naming the ignored case with --exact does not run it: the suite exits with 0 and reports it as
  // ignored, with its reason. It takes --ignored, further down, to run it.
  const process::Finished skipped = run_suite(SUITE_EXECUTABLE, {"--format", "json", "--exact", listed.name});
  ASSERT_EQ(skipped.exit_code, 0) << shown(skipped);
  const std::vector<suite_report::CaseReport> cases = suite_report::read(skipped.stdout_bytes);
  ASSERT_EQ(cases.size(), 1u) << skipped.stdout_bytes;
  EXPECT_EQ(cases[0].name, listed.name);
  EXPECT_EQ(cases[0].outcome, "ignored");
  EXPECT_EQ(cases[0].reason, listed.reason);

  // Asked for, the ignored case runs alone and passes at once.
  const process::Finished ran = run_suite(SUITE_EXECUTABLE, {"--format", "json", "--ignored"});
  ASSERT_EQ(ran.exit_code, 0) << shown(ran);
  const std::vector<suite_report::CaseReport> only = suite_report::read(ran.stdout_bytes);
  ASSERT_EQ(only.size(), 1u) << ran.stdout_bytes;
  EXPECT_EQ(only[0].name, listed.name);
  EXPECT_EQ(only[0].outcome, "passed");
}

TEST(SuitePins, PassesWithQuibAtAPathHoldingAQuoteAndABackslash) {
  // The listing comes from the odd-path suite itself, so the comparison holds that suite to its
  // own registry, not to the one pinned above.
  const std::vector<suite_report::ListedCase> listing = listing_of(ODD_PATH_SUITE_EXECUTABLE);
  const process::Finished finished = run_suite(ODD_PATH_SUITE_EXECUTABLE, {"--format", "json"});
  ASSERT_EQ(finished.exit_code, 0) << shown(finished);
  const std::vector<suite_report::CaseReport> cases = suite_report::read(finished.stdout_bytes);
  std::vector<std::string> reported;
  for (const suite_report::CaseReport& report : cases) reported.push_back(report.name);
  std::vector<std::string> listed;
  for (const suite_report::ListedCase& entry : listing) listed.push_back(entry.name);
  // Both lists are sorted because the order of reports is not what is tested here. Comparing
  // vectors rather than sets means that a case reported twice, or left out, makes them differ.
  std::sort(reported.begin(), reported.end());
  std::sort(listed.begin(), listed.end());
  EXPECT_EQ(reported, listed) << "every listed case reported once";
  for (const suite_report::CaseReport& report : cases) {
    const std::vector<std::string> ignored = ignored_in(listing);
    const bool is_ignored = std::find(ignored.begin(), ignored.end(), report.name) != ignored.end();
    // The run was made without --ignored, so an ignored case has to come back as "ignored" and the
    // others as "passed". A case without a message adds empty text to the failure output.
    EXPECT_EQ(report.outcome, is_ignored ? "ignored" : "passed") << report.name << ": " << report.message.value_or("");
  }
}

}  // namespace
