/*
 * Turns finished suite runs into a grid of marks and a flat list of problem lines, and separately
 * checks the table of variants without looking at any run. For each run, judge first checks the
 * run as a whole and then fills one cell per active case, with both steps appending to the same
 * problem list. A missed or wrong cell therefore also has a line explaining it. The coverage check
 * reads only the table and the case lists, so it can be used before or without judging.
 */
#include "verdict.hpp"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <set>

#include "support/text.hpp"

namespace fault_matrix {
namespace {

// Long messages (megabytes of output) are cut for the reader.
std::string excerpt(const std::string& text) { return support::excerpt(text, 800); }

// The exit status wins over the signal, and fixed words stand in when neither is set, so callers
// need not know how the process ended.
std::string shown_exit(const process::Finished& finished) {
  if (finished.exit_code) return "exit status " + std::to_string(*finished.exit_code);
  if (finished.signal) return "signal " + std::to_string(*finished.signal);
  return "no exit status";
}

// Problems with the run as a whole: it must have finished by itself, left
// nothing in its temporary directory, and reported every case once, with an
// exit status that agrees with its failures.
void judge_run(const SuiteRun& run, const SuiteCases& cases, std::vector<std::string>& problems) {
  const std::string who = "variant " + run.variant->name + ": ";
  // Nothing else in the run has meaning if it never started. judge_case also stays silent in this
  // state, so the reader gets one problem instead of one per case.
  if (run.start_error) {
    problems.push_back(who + "the suite could not be run: " + *run.start_error);
    return;
  }
  // No return here: a run that was cut off is still checked below and may add report or exit
  // status problems as well.
  if (run.finished.timed_out) problems.push_back(who + "the suite did not end within the limit and was killed");
  if (run.report_error) {
    problems.push_back(who + "expected a JSON report on stdout (" + shown_exit(run.finished) + "), " +
                       *run.report_error + "\nstderr: " + excerpt(run.finished.stderr_bytes));
    return;
  }
  // Any outcome except passed and ignored counts as a failure, so an interrupted case also calls
  // for a non-zero exit status.
  const bool any_failed = std::any_of(run.cases.begin(), run.cases.end(), [](const suite_report::CaseReport& c) {
    return c.outcome != "passed" && c.outcome != "ignored";
  });
  const std::optional<std::int32_t>& status = run.finished.exit_code;
  // A run without an exit status is a problem whatever its cases say. Otherwise the two must
  // agree: one failed case with status 0 is reported, and so is status 1 when all passed.
  if (!status || (any_failed ? *status == 0 : *status != 0)) {
    problems.push_back(who + "expected exit status " + (any_failed ? "non-zero" : "0") +
                       " for the cases it reported, got " + shown_exit(run.finished));
  }
  for (const std::string& problem : run.status_problems) problems.push_back(who + problem);
  if (!run.left_in_temp.empty()) {
    std::string names;
    for (const std::string& name : run.left_in_temp) names += " " + name;
    problems.push_back(who + "expected an empty temporary directory after the suite, found:" + names);
  }
  std::set<std::string> seen;
  for (const suite_report::CaseReport& report : run.cases) {
    if (!seen.insert(report.name).second) problems.push_back(who + "case " + report.name + " reported twice");
    // Ignored cases are listed too, so their presence in the report is not an unknown name.
    const bool known = cases.is_active(report.name) ||
                       std::find(cases.ignored.begin(), cases.ignored.end(), report.name) != cases.ignored.end();
    if (!known) problems.push_back(who + "the report names a case the suite does not list: " + report.name);
  }
  // Absence counts as much as a wrong outcome: an ignored case must appear in the report and be
  // marked ignored.
  for (const std::string& name : cases.ignored) {
    const suite_report::CaseReport* ignored = suite_report::find(run.cases, name);
    if (ignored == nullptr || ignored->outcome != "ignored") {
      problems.push_back(who + "expected " + name + " reported as ignored, got " +
                         (ignored == nullptr ? std::string("no report") : ignored->outcome));
    }
  }
}

// Fills one cell. Caught and passed add no problem, while missed and wrong add exactly one. A case
// absent from the report adds one only if judge_run has not already explained why there is no
// report.
Mark judge_case(const SuiteRun& run, const SuiteCases& cases, const std::string& name,
                std::vector<std::string>& problems) {
  const std::string where = "variant " + run.variant->name + ", case " + name + ": ";
  const suite_report::CaseReport* report = suite_report::find(run.cases, name);
  if (report == nullptr) {
    if (!run.start_error && !run.report_error) problems.push_back(where + "missing from the report");
    return Mark::not_reported;
  }
  const Expectation* kill = expected_kill(*run.variant, cases, name);
  const std::string message = report->message.value_or("");
  if (report->outcome == "passed") {
    if (kill == nullptr) return Mark::passed;
    problems.push_back(where + "expected to fail with: " + kill->describe() + "\n    but it passed");
    return Mark::missed;
  }
  // Both the outcome and the message must fit. An interrupted case carrying the expected message
  // falls through and is marked wrong.
  if (report->outcome == "failed" && kill != nullptr && kill->matches(message)) return Mark::caught;
  if (kill == nullptr) {
    problems.push_back(where + "expected to pass, got " + report->outcome + ": " + excerpt(message));
  } else {
    problems.push_back(where + "expected to fail with: " + kill->describe() + "\n    got " + report->outcome + ": " +
                       excerpt(message));
  }
  return Mark::wrong;
}

}  // namespace

Verdict judge(const std::vector<SuiteRun>& runs, const SuiteCases& cases) {
  Verdict verdict;
  for (const SuiteRun& run : runs) {
    judge_run(run, cases, verdict.problems);
    // The row gets a mark for every active case, even when the run never started, so a column
    // index always matches cases.active.
    std::vector<Mark>& row = verdict.marks.emplace_back();
    for (const std::string& name : cases.active) row.push_back(judge_case(run, cases, name, verdict.problems));
  }
  return verdict;
}

std::vector<std::string> coverage_problems(const std::vector<Variant>& table, const SuiteCases& cases) {
  std::vector<std::string> problems;
  std::set<std::string> names;
  std::set<std::string> killing;  // by a quib fault, not by a quib that is missing or cannot start
  for (const Variant& variant : table) {
    if (!names.insert(variant.name).second) problems.push_back("variant " + variant.name + " is listed twice");
    // An expectation for every quib case counts only if some case runs quib; with an empty list it
    // would catch nothing.
    const bool kills_any = !variant.kills.empty() || (variant.every_quib_case && !cases.running_quib.empty());
    const bool must_pass = variant.name == "correct" || variant.tolerated;
    if (must_pass && kills_any) {
      problems.push_back("variant " + variant.name + " must pass every case, but expects kills");
    }
    if (!must_pass && !kills_any) {
      problems.push_back("variant " + variant.name + " is caught by no case");
    }
    const auto check_prefix = [&](const std::string& who, const Expectation& expectation) {
      if (expectation.in_order.empty() || expectation.in_order.front().empty()) {
        problems.push_back("variant " + variant.name + ", " + who + ": the expected message has no prefix");
      }
    };
    for (const auto& [name, expectation] : variant.kills) {
      // An unknown name gets only this problem, since asking whether it runs quib would add
      // nothing.
      if (!cases.is_active(name)) {
        problems.push_back("variant " + variant.name + " names no active case: " + name);
      } else if (!cases.runs_quib(name)) {
        problems.push_back("variant " + variant.name + " expects library case " + name +
                           " to fail, but no quib fault reaches it");
      }
      check_prefix("case " + name, expectation);
      // Only variants on the model build credit a case with a catch. Names that are not quib cases
      // may land in the set too, but the final loop looks up only running_quib.
      if (variant.suite == SuiteBuild::model) killing.insert(name);
    }
    if (variant.every_quib_case) {
      check_prefix("every quib case", *variant.every_quib_case);
      if (variant.suite == SuiteBuild::model) killing.insert(cases.running_quib.begin(), cases.running_quib.end());
    }
  }
  if (names.count("correct") == 0) problems.push_back("the table has no correct model");
  if (std::none_of(table.begin(), table.end(),
                   [](const Variant& variant) { return variant.suite == SuiteBuild::missing_quib; })) {
    problems.push_back("the table has no variant whose quib path names no file");
  }
  for (const std::string& name : cases.running_quib) {
    if (killing.count(name) == 0) problems.push_back("case " + name + " catches no quib fault");
  }
  return problems;
}

}  // namespace fault_matrix
