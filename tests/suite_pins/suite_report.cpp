#include "suite_report.hpp"

#include <stdexcept>

#include <nlohmann/json.hpp>

namespace suite_report {
namespace {

std::optional<std::string> optional_text(const nlohmann::json& entry, const char* key) {
  const auto member = entry.find(key);
  if (member == entry.end() || !member->is_string()) return std::nullopt;
  return member->get<std::string>();
}

CaseReport case_of(const nlohmann::json& entry, std::string_view where) {
  if (!entry.is_object() || !entry.contains("name") || !entry["name"].is_string() || !entry.contains("outcome") ||
      !entry["outcome"].is_string()) {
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

}  // namespace

std::vector<CaseReport> read(std::string_view report) {
  std::vector<CaseReport> cases;
  std::size_t line_number = 0;
  std::size_t documents = 0;
  while (!report.empty()) {
    const std::size_t end = report.find('\n');
    const std::string_view line = report.substr(0, end);
    report = end == std::string_view::npos ? std::string_view() : report.substr(end + 1);
    ++line_number;
    if (line.find_first_not_of(" \t\r") == std::string_view::npos) continue;
    const std::string where = "report line " + std::to_string(line_number);
    const nlohmann::json document = nlohmann::json::parse(line, nullptr, false);
    if (document.is_discarded()) {
      const std::string shown = line.size() > 200 ? std::string(line.substr(0, 200)) + "..." : std::string(line);
      throw std::runtime_error(where + " is not JSON: " + shown);
    }
    add_cases(document, where, cases);
    ++documents;
  }
  if (documents == 0) throw std::runtime_error("the report is empty: expected JSON");
  return cases;
}

const CaseReport* find(const std::vector<CaseReport>& cases, std::string_view name) {
  for (const CaseReport& report : cases) {
    if (report.name == name) return &report;
  }
  return nullptr;
}

}  // namespace suite_report
