// The report formats, one row each: the option parser, its error text, the
// usage text, --list and the run's reports all read this table, so a new
// format is its writer and a row here.
#pragma once

#include <memory>
#include <ostream>
#include <span>
#include <string>
#include <string_view>

#include "listing.hpp"
#include "report.hpp"

namespace harness {

struct ReportFormat {
  std::string_view name;   // what --format takes
  std::string_view title;  // how prose names it ("JUnit")
  std::string_view usage;  // how --help describes it after --format
  // The writer, onto `out`; `program` names the run, `color` says whether
  // the output may hold colour codes.
  std::unique_ptr<Reporter> (*make)(std::ostream& out, std::string_view program, bool color);
  Listing listing;  // how --list prints the cases under this format
  // A variable that, when set, names a file that receives this report as
  // well, whatever --format says; empty for none.
  std::string_view file_variable;
};

// Every format, the default first.
std::span<const ReportFormat> report_formats();
const ReportFormat& default_report_format();
// The format --format NAME chose; null when there is none of that name.
const ReportFormat* find_report_format(std::string_view name);
// The names as a list for messages: "a, b, c or d".
std::string report_format_names();

}  // namespace harness
