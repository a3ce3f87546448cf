// The checker's judgement: a catch needs a failure with the expected
// message; anything else in a cell, or a run that went wrong as a whole, is
// a problem. And the table of variants must cover every quib case.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "verdict.hpp"

namespace fault_matrix {
namespace {

using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::Not;

// In small_suite the active order is killed_case, library_case, other_case, which gives them
// columns 0, 1 and 2 in a row of marks.
const std::string killed_case = "catching_case";
const std::string other_case = "passing_case";
const std::string library_case = "library_case";
const std::string ignored_case = "ignored_case";

// A suite of three active cases, two of them running quib, and an ignored one.
const SuiteCases& small_suite() {
  // Built once on the first call and kept until the program ends, so the returned reference stays
  // valid for every test.
  static const SuiteCases cases = [] {
    SuiteCases made;
    made.active = {killed_case, library_case, other_case};
    made.ignored = {ignored_case};
    made.running_quib = {killed_case, other_case};
    return made;
  }();
  return cases;
}

// Expects a failure from killed_case alone. The suite stays the model build and every_quib_case
// stays unset, so the other active cases are expected to pass.
Variant variant_killing(std::string name) {
  Variant variant;
  variant.name = std::move(name);
  variant.kills = {{killed_case, starts_with("expected 'HANDOFF: trampoline ->' marker")}};
  return variant;
}

// A finished run reporting every case passed, except what `outcomes` says.
SuiteRun run_of(const Variant& variant, std::vector<suite_report::CaseReport> outcomes, int exit_status = 1) {
  SuiteRun run;
  // Keeps a pointer, not a copy: the variant must outlive the run, so tests hold it in a local
  // variable rather than passing a temporary.
  run.variant = &variant;
  // The default status of 1 suits a run with a failing case. A run in which everything passes
  // needs an explicit 0, or judge reports the mismatch.
  run.finished.exit_code = exit_status;
  for (const std::string& name : small_suite().active) {
    // Only active names are looked up, so an outcome given for any other name is dropped without
    // notice.
    const suite_report::CaseReport* given = suite_report::find(outcomes, name);
    run.cases.push_back(given != nullptr ? *given
                                         : suite_report::CaseReport{name, "passed", std::nullopt, std::nullopt});
  }
  // Added last, which lets a test reach the ignored case through cases.back().
  run.cases.push_back({ignored_case, "ignored", std::nullopt, "reason"});
  return run;
}

// Reads the first run only, and finds the column by the position of the name among the active
// cases.
Mark mark_of(const Verdict& verdict, const std::string& name) {
  for (std::size_t c = 0; c < small_suite().active.size(); ++c) {
    if (small_suite().active[c] == name) return verdict.marks.at(0).at(c);
  }
  // Records a failure without ending the test, so a value must still be returned.
  ADD_FAILURE() << "no case " << name;
  return Mark::not_reported;
}

// Only the first row, a failure whose message begins as expected, is a catch. The last row has a
// fitting message but the wrong outcome, which shows that the message alone is not enough.
TEST(Verdict, CountsACatchOnlyForTheExpectedMessage) {
  const Variant variant = variant_killing("marker_misspelt");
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
    // The exit status follows the outcome, so the check of the whole run adds nothing and any
    // problem comes from the cell under test.
    const Verdict verdict =
        judge({run_of(variant, {row.killed}, row.killed.outcome == "passed" ? 0 : 1)}, small_suite());
    EXPECT_EQ(mark_of(verdict, killed_case), row.mark) << row.killed.outcome << ": " << row.killed.message.value_or("");
    // Passing, another message and an interrupted case must each leave a problem; a catch must
    // leave none.
    EXPECT_EQ(verdict.problems.empty(), row.mark == Mark::caught) << row.killed.message.value_or("");
    EXPECT_EQ(mark_of(verdict, other_case), Mark::passed);
  }
}

TEST(Verdict, AFailureWhereACaseShouldPassIsAProblem) {
  const Variant variant = variant_killing("v");
  const Verdict verdict =
      judge({run_of(variant, {{killed_case, "failed", "expected 'HANDOFF: trampoline ->' marker", {}},
                              {other_case, "failed", "no HANDOFF marker", {}}})},
            small_suite());
  EXPECT_EQ(mark_of(verdict, other_case), Mark::wrong);
  // The caught case adds no line, so the single problem belongs to other_case. The assertion stops
  // the test here if the list is empty, before the index below would read past its end.
  ASSERT_EQ(verdict.problems.size(), 1u);
  EXPECT_THAT(verdict.problems[0],
              HasSubstr("variant v, case " + other_case + ": expected to pass, got failed: no HANDOFF"));
}

TEST(Verdict, ARunThatWentWrongAsAWholeIsAProblem) {
  const Variant variant = variant_killing("v");
  const suite_report::CaseReport caught{killed_case, "failed", "expected 'HANDOFF: trampoline ->' marker", {}};
  // A run in which the expected case was caught, changed by `spoil`.
  const auto caught_but = [&](auto spoil) {
    // Each row gets a fresh run, so one change cannot leak into another row.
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
         // Clears the cases along with setting the error, as a report that cannot be read yields
         // none. The cells are then marked not reported without lines of their own.
         r.cases.clear();
         r.report_error = "line 1 is not JSON";
       }),
       "expected a JSON report on stdout"},
      {"a case missing", caught_but([](SuiteRun& r) { r.cases.erase(r.cases.begin()); }), "missing from the report"},
      {"ignored case ran", caught_but([](SuiteRun& r) { r.cases.back().outcome = "passed"; }),
       "reported as ignored, got passed"},
  };
  for (const auto& row : table) {
    const Verdict verdict = judge({row.run}, small_suite());
    // Looks for one line among possibly several: erasing the failed case leaves only passes with
    // exit status 1, so that row reports both the missing case and the exit status.
    EXPECT_THAT(verdict.problems, Contains(HasSubstr(row.says))) << row.what;
  }
}

TEST(Coverage, TheShippedTableCoversEveryQuibCaseTheSuiteLists) {
  // The case names come from the suite executables themselves, so adding a quib case that no model
  // variant catches makes this test fail.
  const std::vector<std::string> problems =
      coverage_problems(variants(), list_cases(MODEL_SUITE_EXECUTABLE, CONTRACT_MODEL_SUITE_EXECUTABLE));
  EXPECT_THAT(problems, ::testing::IsEmpty());
}

// The prefix "x" is never compared with a message here; it only has to be non-empty so that the
// check for a missing prefix stays quiet.
Variant variant_of(std::string name, SuiteBuild suite, std::vector<std::string> killed) {
  Variant variant;
  variant.name = std::move(name);
  variant.suite = suite;
  for (std::string& case_name : killed) variant.kills.emplace_back(std::move(case_name), starts_with("x"));
  return variant;
}

TEST(Coverage, FindsVariantsNoCaseCatchesAndCasesThatCatchNothing) {
  Variant missing = variant_of("missing_quib", SuiteBuild::missing_quib, {});
  // With no named kills, this alone makes the variant count as catching something, since
  // small_suite has two quib cases.
  missing.every_quib_case = starts_with("failed to ");
  const std::vector<Variant> table = {
      variant_of("correct", SuiteBuild::model, {}),
      missing,
      variant_of("caught", SuiteBuild::model, {killed_case}),
      variant_of("uncaught", SuiteBuild::model, {}),
      variant_of("in_library", SuiteBuild::model, {library_case, "no_such_case"}),
  };
  const std::vector<std::string> problems = coverage_problems(table, small_suite());
  EXPECT_THAT(problems, Not(Contains(HasSubstr("variant missing_quib")))) << "it catches every quib case";
  EXPECT_THAT(problems, Contains("variant uncaught is caught by no case"));
  // One variant, two different mistakes: library_case is active but does not run quib, while
  // no_such_case is not active at all.
  EXPECT_THAT(problems, Contains(HasSubstr("expects library case " + library_case + " to fail")));
  EXPECT_THAT(problems, Contains("variant in_library names no active case: no_such_case"));
  // Stopped only by a missing quib, it catches no fault of quib's own.
  EXPECT_THAT(problems, Contains("case " + other_case + " catches no quib fault"));
  EXPECT_THAT(problems, Not(Contains(HasSubstr("case " + killed_case + " catches"))));
}

TEST(Coverage, NeedsAVariantWhoseQuibPathNamesNoFile) {
  const std::vector<Variant> table = {variant_of("correct", SuiteBuild::model, {}),
                                      variant_of("caught", SuiteBuild::model, {killed_case})};
  // The table also leaves other_case without a catch, which adds a second problem, so the test
  // looks for this line and not for an exact list.
  EXPECT_THAT(coverage_problems(table, small_suite()),
              Contains("the table has no variant whose quib path names no file"));
}

// A variant that stops every quib case expects exactly the cases the
// registry says run quib, with its own message unless it names the case.
TEST(Verdict, AVariantForEveryQuibCaseExpectsExactlyTheCasesThatRunQuib) {
  Variant missing = variant_of("missing_quib", SuiteBuild::missing_quib, {});
  missing.every_quib_case = starts_with("failed to run ");
  // Gives other_case its own message, which must take precedence over the one for every quib case.
  missing.kills.emplace_back(other_case, starts_with("expected quib.exe"));
  EXPECT_EQ(expected_kill(missing, small_suite(), library_case), nullptr);
  // Compares addresses, not text: the result points into the variant itself, so the variant must
  // stay alive and unchanged while the pointer is in use.
  EXPECT_EQ(expected_kill(missing, small_suite(), killed_case), &*missing.every_quib_case);
  EXPECT_EQ(expected_kill(missing, small_suite(), other_case), &missing.kills[0].second);

  // library_case is not given an outcome, so run_of reports it as passed, which is what is
  // expected of a case that does not run quib.
  const Verdict verdict = judge({run_of(missing, {{killed_case, "failed", "failed to run quib list: denied", {}},
                                                  {other_case, "failed", "expected quib.exe here", {}}})},
                                small_suite());
  EXPECT_THAT(verdict.problems, ::testing::IsEmpty());
  EXPECT_EQ(mark_of(verdict, killed_case), Mark::caught);
  EXPECT_EQ(mark_of(verdict, library_case), Mark::passed);
  EXPECT_EQ(mark_of(verdict, other_case), Mark::caught);

  // Here killed_case is left out and so reported as passed, although the expectation for every
  // quib case covers it.
  const Verdict passed =
      judge({run_of(missing, {{other_case, "failed", "expected quib.exe here", {}}})}, small_suite());
  EXPECT_EQ(mark_of(passed, killed_case), Mark::missed);
}

}  // namespace
}  // namespace fault_matrix
