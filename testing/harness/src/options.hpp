// The harness's command line: what it selects and how it reports.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace harness {

struct ReportFormat;  // a row of the table in report_formats.hpp
const ReportFormat& default_report_format();

enum class ColorChoice { automatic, always, never };
enum class IgnoredCases { reported, only, included };

// One share of the selected cases: the ones at positions INDEX, INDEX+TOTAL, ...
struct Shard {
  std::size_t index = 0;
  std::size_t total = 1;
};

struct Options {
  // A case is selected when any matches: a substring of its name, or with
  // '*' or '?' a glob over the whole name (also under --exact).
  std::vector<std::string> filters;
  std::vector<std::string> skips;  // a case is dropped when any matches
  // Not from the command line: when not empty, only cases of these names
  // (--last-failed fills it from the last run).
  std::vector<std::string> only;
  bool exact = false;  // filters and skips match whole names
  IgnoredCases ignored = IgnoredCases::reported;
  bool allow_empty = false;    // a selection without cases is no error
  std::optional<Shard> shard;  // --shard; the environment may give one too
  std::optional<std::size_t> test_threads;
  std::size_t repeat = 1;
  bool shuffle = false;
  std::optional<std::uint64_t> seed;  // implies shuffle
  bool fail_fast = false;
  bool no_fail_fast = false;                           // --repeat runs every repetition, whatever failed
  std::size_t retries = 0;                             // runs of a failed case again; passing on one makes it flaky
  bool flaky_fails = false;                            // a flaky case makes the run fail
  bool keep_failed = false;                            // a failed case's directories stay, with a script to re-run it
  bool last_failed = false;                            // only the cases that failed in the last run
  std::optional<std::size_t> durations;                // report the N slowest cases
  bool leaks_fail = false;                             // --leaks fail: a case that left processes running fails
  std::optional<std::size_t> output_cap;               // --output-cap: bytes kept of each stream of a child
  std::optional<std::chrono::seconds> run_time_limit;  // --timeout: for a child started without a limit
  bool list = false;
  bool help = false;
  bool version = false;
  const ReportFormat* format = &default_report_format();  // never null
  ColorChoice color = ColorChoice::automatic;
};

struct UsageError {
  std::string problem;  // one line, without the usage text
};

std::variant<Options, UsageError> parse_options(const std::vector<std::string>& arguments);

// "INDEX/TOTAL" with 0 <= INDEX < TOTAL, or a one-line problem naming `source`.
std::variant<Shard, UsageError> parse_shard(std::string_view text, std::string_view source);

// A number of seconds from 1 to 86400 (a day), or a one-line problem naming
// `source` (--timeout, or the variable that gave it).
std::variant<std::chrono::seconds, UsageError> parse_timeout(std::string_view text, std::string_view source);

// Reads a whole decimal number without sign or spaces; nothing when `text` is
// not one or does not fit.
std::optional<std::uint64_t> parse_whole_number(std::string_view text);

// A byte count: a whole number, optionally followed by K, M or G (times
// 1024, 1024^2, 1024^3); nothing when it is not one or does not fit.
std::optional<std::size_t> parse_byte_count(std::string_view text);

// Whether `pattern` selects `name`: whole-name glob when it holds '*' or '?',
// else a substring (or, when `exact`, the whole name).
bool name_matches(std::string_view name, std::string_view pattern, bool exact);

}  // namespace harness
