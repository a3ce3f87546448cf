/*
 * Holds a constant table of report formats and answers lookups from it: the whole table, its first
 * row as the default, a row by exact name, or the names joined for a message. The small adapters
 * give the writers' factories one signature, dropping the arguments a factory does not take, so
 * that each row can hold a plain function pointer.
 */
#include "report_formats.hpp"

#include <algorithm>
#include <array>

namespace harness {
namespace {

std::unique_ptr<Reporter> pretty(std::ostream& out, std::string_view /*program*/, bool color) {
  return make_text_reporter(out, false, color);
}
std::unique_ptr<Reporter> terse(std::ostream& out, std::string_view /*program*/, bool color) {
  return make_text_reporter(out, true, color);
}
std::unique_ptr<Reporter> json(std::ostream& out, std::string_view /*program*/, bool /*color*/) {
  return make_json_reporter(out);
}
std::unique_ptr<Reporter> junit(std::ostream& out, std::string_view program, bool /*color*/) {
  return make_junit_reporter(out, program);
}

constexpr std::array formats{
    ReportFormat{"pretty", "pretty", "pretty (default)", pretty, Listing::lines, ""},
    ReportFormat{"terse", "terse", "terse", terse, Listing::lines, ""},
    ReportFormat{"json", "JSON", "json (one JSON object per line as cases finish)", json, Listing::json, ""},
    ReportFormat{"junit", "JUnit", "junit", junit, Listing::lines, "XML_OUTPUT_FILE"},
};

}  // namespace

std::span<const ReportFormat> report_formats() { return formats; }

const ReportFormat& default_report_format() { return formats.front(); }

const ReportFormat* find_report_format(std::string_view name) {
  const auto* found =
      std::find_if(formats.begin(), formats.end(), [&](const ReportFormat& f) { return f.name == name; });
  return found == formats.end() ? nullptr : &*found;
}

std::string report_format_names() {
  std::string text;
  for (std::size_t i = 0; i < formats.size(); ++i) {
    // With four rows, i = 1 and 2 add ", " and i = 3 adds " or ": "pretty, terse, json or junit".
    if (i > 0) text += i + 1 == formats.size() ? " or " : ", ";
    text += formats[i].name;
  }
  return text;
}

}  // namespace harness
