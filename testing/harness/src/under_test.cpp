/*
 * Looks up the state of the file under test and words it for the reports. A path that is missing
 * or no regular file gets a `problem` and nothing else; otherwise size and time are filled in
 * separately, and a lookup that fails leaves just its own field empty. All lookups use the
 * error_code overloads, so file system errors do not throw.
 */
#include "under_test.hpp"

#include <chrono>
#include <cstdio>
#include <system_error>

namespace harness {
namespace {

std::string utc_text(std::filesystem::file_time_type time) {
  using namespace std::chrono;
  // The file clock's epoch is up to the implementation, so the time is converted to system time
  // before it is split.
  const auto system = time_point_cast<seconds>(file_clock::to_sys(time));
  // floor rounds down even before 1970, which keeps the time of day from going negative. For
  // example, 90061 s is day 1 plus 3661 s: 1970-01-02 01:01:01.
  const auto day = floor<days>(system);
  const year_month_day date{day};
  const hh_mm_ss clock{system - day};
  char text[40];
  std::snprintf(text, sizeof text, "%04d-%02u-%02u %02ld:%02ld:%02ld UTC", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                static_cast<long>(clock.hours().count()), static_cast<long>(clock.minutes().count()),
                static_cast<long>(clock.seconds().count()));
  return text;
}

}  // namespace

UnderTest describe_under_test(const std::filesystem::path& path) {
  UnderTest under_test;
  under_test.path = path.string();
  std::error_code error;
  const std::filesystem::file_status status = std::filesystem::status(path, error);
  // A status that could not be determined counts as not existing too, which is why the system's
  // message is added when there is one.
  if (!std::filesystem::exists(status)) {
    under_test.problem = error ? "missing (" + error.message() + ")" : std::string("missing");
    return under_test;
  }
  if (!std::filesystem::is_regular_file(status)) {
    under_test.problem = "not a regular file";
    return under_test;
  }
  // A successful call clears `error`, so the one variable serves each lookup in turn.
  if (const std::uintmax_t size = std::filesystem::file_size(path, error); !error) under_test.size = size;
  if (const auto time = std::filesystem::last_write_time(path, error); !error) under_test.modified = utc_text(time);
  return under_test;
}

std::string under_test_text(const UnderTest& under_test) {
  if (!under_test.problem.empty()) return under_test.path + ": " + under_test.problem;
  std::string text = under_test.path + " (";
  text += under_test.size ? std::to_string(*under_test.size) + " bytes" : std::string("size unknown");
  if (under_test.modified) text += ", modified " + *under_test.modified;
  return text + ")";
}

}  // namespace harness
