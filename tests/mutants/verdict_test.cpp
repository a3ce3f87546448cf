// The checker's judgement: a catch needs a failure with the expected
// message; anything else in a cell, or a run that went wrong as a whole, is
// a problem. And the table of variants must cover every quib case.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "verdict.hpp"

namespace fault_matrix {
namespace {

// Both names must be among active_cases(), because run_of and mark_of look only there. The first
// is the case a variant is expected to fail, the second a bystander expected to pass.
const std::string killed_case = "trampoline_forwards_to_new_binary";
const std::string other_case = "handoff_none_when_qmt_dorvix_missing";

// The variant expects a single case to fail, with a message that begins with the given marker
// text; in every other active case a failure is unexpected.
Variant variant_killing(std::string name) {
  Variant variant;
  variant.name = std::move(name);
  variant.kills = {{killed_case, starts_with("expected 'HANDOFF: trampoline ->' marker")}};
  return variant;
}

// A finished run reporting every case passed, except what `outcomes` says.
SuiteRun run_of(const Variant& variant, std::vector<suite_report::CaseReport> outcomes, int exit_status = 1) {
  SuiteRun run;
  // The run points at the caller's variant, so each test keeps the variant in a local that
  // outlives the judging.
  run.variant = &variant;
  run.finished.exit_code = exit_status;
  // Walking the active cases makes the report complete by default. An outcome given for a name
  // that is not active is dropped without notice.
  for (const std::string& name : active_cases()) {
    const suite_report::CaseReport* given = suite_report::find(outcomes, name);
    run.cases.push_back(given != nullptr ? *given
                                         : suite_report::CaseReport{name, "passed", std::nullopt, std::nullopt});
  }
  // The ignored case goes last, and a row further down relies on that when it changes
  // cases.back().
  run.cases.push_back({std::string(ignored_case), "ignored", std::nullopt, "reason"});
  return run;
}

// Marks are indexed by run, then by position in active_cases(). Only row 0 is read, as these tests
// judge one run at a time.
Mark mark_of(const Verdict& verdict, const std::string& name) {
  for (std::size_t c = 0; c < active_cases().size(); ++c) {
    if (active_cases()[c] == name) return verdict.marks.at(0).at(c);
  }
  // ADD_FAILURE records the failure but does not leave the function, so a value still has to be
  // returned.
  ADD_FAILURE() << "no case " << name;
  return Mark::not_reported;
}

TEST(Verdict, CountsACatchOnlyForTheExpectedMessage) {
  const Variant variant = variant_killing("marker_misspelt");
  // Each row varies the outcome or message of the killed case. Failing is not enough: a failure
  // with another message is wrong, and so is the expected message under the outcome "interrupted".
  // A pass is missed.
  const struct {
    suite_report::CaseReport killed;
    Mark mark;
  } table[] = {
      {{killed_case, "failed", "expected 'HANDOFF: trampoline ->' marker proving exec happened; got", {}},
       Mark::caught},
      {{killed_case, "passed", std::nullopt, {}}, Mark::missed},
      {{killed_case, "failed", "unexpected error: filesystem error", {}}, Mark::wrong},
      {{killed_case, "failed", "quib did not end within 15 s and was killed", {}}, Mark::wrong},
      {{killed_case, "interrupted", "expected 'HANDOFF: trampoline ->' marker", {}}, Mark::wrong},
  };
  for (const auto& row : table) {
    // The exit status follows the outcome, 0 for the passing row and 1 for the rest, so that a
    // mismatch between the two does not add a problem of its own.
    const Verdict verdict = judge({run_of(variant, {row.killed}, row.killed.outcome == "passed" ? 0 : 1)});
    EXPECT_EQ(mark_of(verdict, killed_case), row.mark) << row.killed.outcome << ": " << row.killed.message.value_or("");
    // Every mark but caught must come with a problem, including missed.
    EXPECT_EQ(verdict.problems.empty(), row.mark == Mark::caught) << row.killed.message.value_or("");
    // The bystander passed in each run, so its mark must not be affected by what happened to the
    // killed case.
    EXPECT_EQ(mark_of(verdict, other_case), Mark::passed);
  }
}

TEST(Verdict, AFailureWhereACaseShouldPassIsAProblem) {
  const Variant variant = variant_killing("v");
  // Both cases fail, but the first is the expected catch. Only the bystander's failure may be
  // reported, which is why exactly one problem is required.
  const Verdict verdict =
      judge({run_of(variant, {{killed_case, "failed", "expected 'HANDOFF: trampoline ->' marker", {}},
                              {other_case, "failed", "no HANDOFF marker", {}}})});
  EXPECT_EQ(mark_of(verdict, other_case), Mark::wrong);
  // ASSERT rather than EXPECT, because the next check indexes the first problem.
  ASSERT_EQ(verdict.problems.size(), 1u);
  EXPECT_NE(verdict.problems[0].find("variant v, case " + other_case + ": expected to pass, got failed: no HANDOFF"),
            std::string::npos)
      << verdict.problems[0];
}

TEST(Verdict, ARunThatWentWrongAsAWholeIsAProblem) {
  const Variant variant = variant_killing("v");
  // This outcome counts as a catch and raises no problem by itself, as the first test shows, so a
  // problem in the rows below comes from what was spoilt.
  const suite_report::CaseReport caught{killed_case, "failed", "expected 'HANDOFF: trampoline ->' marker", {}};
  // A run in which the expected case was caught, changed by `spoil`.
  const auto caught_but = [&](auto spoil) {
    // Each call builds a new run, so one row's change does not leak into another.
    SuiteRun run = run_of(variant, {caught});
    spoil(run);
    return run;
  };
  const struct {
    const char* what;
    SuiteRun run;
    const char* says;
  } table[] = {
      {"exit 0 with a failure", run_of(variant, {caught}, 0), "expected exit status non-zero"},
      {"a file left", caught_but([](SuiteRun& r) { r.left_in_temp = {"quib-sandbox-1"}; }), "found: quib-sandbox-1"},
      {"killed at the limit", caught_but([](SuiteRun& r) { r.finished.timed_out = true; }),
       "did not end within the limit"},
      {"no report", caught_but([](SuiteRun& r) {
         // Both are changed together because a run whose output cannot be read has no cases, just
         // as run_one leaves it.
         r.cases.clear();
         r.report_error = "line 1 is not JSON";
       }),
       "expected a JSON report on stdout"},
      {"a case missing", caught_but([](SuiteRun& r) { r.cases.erase(r.cases.begin()); }), "missing from the report"},
      {"ignored case ran", caught_but([](SuiteRun& r) { r.cases.back().outcome = "passed"; }),
       "reported as ignored, got passed"},
  };
  for (const auto& row : table) {
    const Verdict verdict = judge({row.run});
    bool said = false;
    // One matching problem is enough: a spoilt run may raise others too, and they are not checked.
    for (const std::string& problem : verdict.problems) said = said || problem.find(row.says) != std::string::npos;
    EXPECT_TRUE(said) << row.what << ": expected a problem saying '" << row.says << "'";
  }
}

TEST(Coverage, TheShippedTableCoversEveryQuibCase) {
  // Each gap is reported as a failure of its own, so one test run shows them all.
  const std::vector<std::string> problems = coverage_problems(variants());
  for (const std::string& problem : problems) ADD_FAILURE() << problem;
}

TEST(Coverage, FindsVariantsNoCaseCatchesAndCasesThatCatchNothing) {
  // Starts from a copy of the shipped table, which the test above expects to have no gaps, and
  // then breaks it in four ways.
  std::vector<Variant> table = variants();
  // The empty last member is the list of kills, so no case is expected to catch this variant.
  table.push_back(Variant{"uncaught", SuiteBuild::model, "nothing", false, false, false, {}});
  // One variant provokes two problems: its first kill names a library case, its second a case that
  // does not exist.
  table.push_back(Variant{"in_library",
                          SuiteBuild::model,
                          "x",
                          false,
                          false,
                          false,
                          {{"extract_from_valid_manifest", starts_with("x")}, {"no_such_case", starts_with("x")}}});
  // Removes each variant that expects other_case to fail, which leaves that case with nothing to
  // catch.
  std::erase_if(table, [](const Variant& v) {
    return std::any_of(v.kills.begin(), v.kills.end(), [](const auto& kill) { return kill.first == other_case; });
  });
  const std::vector<std::string> problems = coverage_problems(table);
  // One expected text for each way the table was broken, searched for among all the problems, so
  // their order does not matter.
  for (const char* says :
       {"variant uncaught is caught by no case", "expects library case extract_from_valid_manifest to fail",
        "names no active case: no_such_case", "case handoff_none_when_qmt_dorvix_missing catches no variant"}) {
    bool said = false;
    for (const std::string& problem : problems) said = said || problem.find(says) != std::string::npos;
    EXPECT_TRUE(said) << "expected a problem saying '" << says << "'";
  }
}

}  // namespace
}  // namespace fault_matrix
