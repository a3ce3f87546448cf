#include "suite_report.hpp"

#include <stdexcept>

#include <nlohmann/json.hpp>

namespace suite_report {
namespace {

// An absent member, a JSON null and a value of another type all give nullopt, so a malformed
// optional text is dropped without an error. An empty string still counts as present.
std::optional<std::string> optional_text(const nlohmann::json& entry, const char* key) {
  const auto member = entry.find(key);
  if (member == entry.end() || !member->is_string()) return std::nullopt;
  return member->get<std::string>();
}

CaseReport case_of(const nlohmann::json& entry, std::string_view where) {
  // The contains checks must come before the indexing: operator[] on a const json has no defined
  // result for a missing key.
  if (!entry.is_object() || !entry.contains("name") || !entry["name"].is_string() || !entry.contains("outcome") ||
      !entry["outcome"].is_string()) {
    // The replace handler keeps dump from throwing its own error on invalid UTF-8, which would
    // hide this message.
    throw std::runtime_error(std::string(where) + ": expected a case with string \"name\" and \"outcome\", got " +
                             entry.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
  }
  return {entry["name"].get<std::string>(), entry["outcome"].get<std::string>(), optional_text(entry, "message"),
          optional_text(entry, "reason")};
}

// Adds the cases one parsed document carries: the case of a "case" event
// (other events, whatever their members, carry none), or all of the "cases"
// array of the one-document shape.
void add_cases(const nlohmann::json& document, std::string_view where, std::vector<CaseReport>& cases) {
  if (!document.is_object()) throw std::runtime_error(std::string(where) + ": expected a JSON object");
  // Looked up before "cases", because an event may have a "cases" member that is only a count.
  if (const auto event = document.find("event"); event != document.end()) {
    if (*event == "case") cases.push_back(case_of(document, where));
    return;
  }
  const auto list = document.find("cases");
  if (list == document.end() || !list->is_array()) {
    throw std::runtime_error(std::string(where) + ": expected an \"event\" or a \"cases\" array");
  }
  for (const nlohmann::json& entry : *list) cases.push_back(case_of(entry, where));
}

ListedCase listed_of(const nlohmann::json& entry, std::string_view where) {
  // There is no is_object check here, since read_listing has made it already. All three members
  // are required: a missing boolean is refused, not taken as false.
  if (!entry.contains("name") || !entry["name"].is_string() || !entry.contains("ignored") ||
      !entry["ignored"].is_boolean() || !entry.contains("runs_under_test") || !entry["runs_under_test"].is_boolean()) {
    throw std::runtime_error(std::string(where) +
                             ": expected a listed case with string \"name\" and booleans "
                             "\"ignored\" and \"runs_under_test\", got " +
                             entry.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
  }
  return {entry["name"].get<std::string>(), entry["ignored"].get<bool>(), optional_text(entry, "reason"),
          entry["runs_under_test"].get<bool>()};
}

// Calls `take(document, where)` for each JSON line of `text` (a `kind`, for
// the messages), blank lines skipped; throws for a line that is not JSON and
// for text with none.
template <typename Take>
void for_each_document(std::string_view text, const std::string& kind, Take take) {
  std::size_t line_number = 0;
  std::size_t documents = 0;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    // Without the npos test, npos + 1 would wrap to 0 and the last line would be read forever. For
    // "a\nb" the rounds see "a", then "b", then stop.
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    // Counted before the blank-line skip, so the number in a message matches the line in the text.
    ++line_number;
    if (line.find_first_not_of(" \t\r") == std::string_view::npos) continue;
    const std::string where = kind + " line " + std::to_string(line_number);
    // With exceptions off, a syntax error gives a discarded value, which lets the message below
    // carry the line number and text.
    const nlohmann::json document = nlohmann::json::parse(line, nullptr, false);
    if (document.is_discarded()) {
      const std::string shown = line.size() > 200 ? std::string(line.substr(0, 200)) + "..." : std::string(line);
      throw std::runtime_error(where + " is not JSON: " + shown);
    }
    take(document, where);
    ++documents;
  }
  // Blank lines do not count as documents, so text made only of them ends here too.
  if (documents == 0) throw std::runtime_error("the " + kind + " is empty: expected JSON");
}

}  // namespace

std::vector<CaseReport> read(std::string_view report) {
  std::vector<CaseReport> cases;
  for_each_document(report, "report", [&](const nlohmann::json& document, const std::string& where) {
    add_cases(document, where, cases);
  });
  return cases;
}

std::vector<ListedCase> read_listing(std::string_view listing) {
  std::vector<ListedCase> cases;
  for_each_document(listing, "listing", [&](const nlohmann::json& document, const std::string& where) {
    // The is_object check comes first because value() throws its own type error on anything but an
    // object.
    if (!document.is_object() || document.value("event", "") != "listed") {
      throw std::runtime_error(where + ": expected a \"listed\" event");
    }
    cases.push_back(listed_of(document, where));
  });
  return cases;
}

void PrintTo(const ListedCase& listed, std::ostream* out) {
  *out << listed.name;
  if (listed.ignored) *out << " (ignored" << (listed.reason ? ": " + *listed.reason : std::string()) << ")";
  if (listed.runs_quib) *out << " (runs quib)";
}

// A linear search that returns the first match where names repeat. The pointer leads into `cases`,
// so it is good only while that vector lives and is not reallocated.
const CaseReport* find(const std::vector<CaseReport>& cases, std::string_view name) {
  for (const CaseReport& report : cases) {
    if (report.name == name) return &report;
  }
  return nullptr;
}

}  // namespace suite_report
