// Reading the suite's JSON report: one document with a "cases" array, or one
// JSON object per line with an "event" member; both shapes give the same cases.
// And reading its registry as `--list --format json` prints it.
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace suite_report {

struct CaseReport {
  std::string name;
  std::string outcome;                 // "passed", "failed", "ignored", "interrupted", ...
  std::optional<std::string> message;  // the failure text, where the report has one
  std::optional<std::string> reason;   // the ignore reason, where the report has one
};

// The cases in the order the report gives them. Throws std::runtime_error,
// saying which line and what was wrong, for text that is neither shape.
std::vector<CaseReport> read(std::string_view report);

struct ListedCase {
  std::string name;
  bool ignored = false;
  std::optional<std::string> reason;  // why it is ignored, where it is
  bool runs_quib = false;             // "runs_under_test": it runs or copies quib
};

// How GoogleTest shows a listed case in a failure: its name, why it is
// ignored where it is, and whether it runs quib (not the object's bytes).
void PrintTo(const ListedCase& listed, std::ostream* out);

// The cases of a `--list --format json` listing ("listed" events), in its
// order. Throws std::runtime_error, naming the line, for anything else.
std::vector<ListedCase> read_listing(std::string_view listing);

// The case called `name`, or nothing.
const CaseReport* find(const std::vector<CaseReport>& cases, std::string_view name);

}  // namespace suite_report
