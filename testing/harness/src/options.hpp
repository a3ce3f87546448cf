// The harness's command line: what it selects and how it reports.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace harness {

enum class Format { pretty, terse, json, junit };
enum class ColorChoice { automatic, always, never };
enum class IgnoredCases { reported, only, included };

struct Options {
  std::vector<std::string> filters;  // a case is selected when any matches
  std::vector<std::string> skips;    // a case is dropped when any matches
  bool exact = false;                // filters and skips match whole names
  IgnoredCases ignored = IgnoredCases::reported;
  std::optional<std::size_t> test_threads;
  bool list = false;
  bool help = false;
  Format format = Format::pretty;
  ColorChoice color = ColorChoice::automatic;
};

struct UsageError {
  std::string problem;  // one line, without the usage text
};

std::variant<Options, UsageError> parse_options(const std::vector<std::string>& arguments);

std::string usage_text(std::string_view program_name);

}  // namespace harness
