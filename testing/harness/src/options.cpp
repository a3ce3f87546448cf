#include "options.hpp"

#include <charconv>
#include <system_error>

#include "harness/main.hpp"

namespace harness {
namespace {

// Reads the arguments one at a time; options take their value either from
// "--name=value" or from the next argument.
class Parser {
 public:
  explicit Parser(const std::vector<std::string>& arguments) : arguments_(arguments) {}

  std::variant<Options, UsageError> parse() {
    while (index_ < arguments_.size()) {
      const std::string& argument = arguments_[index_++];
      if (only_filters_ || argument.size() < 2 || argument[0] != '-') {
        options_.filters.push_back(argument);
      } else if (argument == "--") {
        only_filters_ = true;
      } else if (auto error = option(argument)) {
        return UsageError{*error};
      }
    }
    if (options_.ignored == IgnoredCases::only && saw_include_ignored_) {
      return UsageError{"--ignored and --include-ignored cannot be used together"};
    }
    return options_;
  }

 private:
  std::optional<std::string> option(const std::string& argument) {
    std::string name = argument;
    std::optional<std::string> inline_value;
    if (argument.starts_with("--")) {
      if (auto equals = argument.find('='); equals != std::string::npos) {
        name = argument.substr(0, equals);
        inline_value = argument.substr(equals + 1);
      }
    }

    if (name == "--exact") return flag(name, inline_value, [&] { options_.exact = true; });
    if (name == "--list") return flag(name, inline_value, [&] { options_.list = true; });
    if (name == "--help" || name == "-h") {
      return flag(name, inline_value, [&] { options_.help = true; });
    }
    if (name == "--quiet" || name == "-q") {
      return flag(name, inline_value, [&] { options_.format = Format::terse; });
    }
    if (name == "--ignored") {
      return flag(name, inline_value, [&] { options_.ignored = IgnoredCases::only; });
    }
    if (name == "--include-ignored") {
      return flag(name, inline_value, [&] {
        saw_include_ignored_ = true;
        if (options_.ignored != IgnoredCases::only) options_.ignored = IgnoredCases::included;
      });
    }

    if (name == "--skip" || name == "--test-threads" || name == "--format" || name == "--color") {
      std::string value;
      if (inline_value) {
        value = *inline_value;
      } else if (index_ < arguments_.size()) {
        value = arguments_[index_++];
      } else {
        return "option " + name + " needs a value";
      }
      return valued(name, value);
    }
    return "unknown option '" + argument + "'";
  }

  template <class Set>
  std::optional<std::string> flag(const std::string& name, const std::optional<std::string>& value,
                                  Set set) {
    if (value) return "option " + name + " takes no value, got '" + *value + "'";
    set();
    return std::nullopt;
  }

  std::optional<std::string> valued(const std::string& name, const std::string& value) {
    if (name == "--skip") {
      options_.skips.push_back(value);
      return std::nullopt;
    }
    if (name == "--test-threads") return test_threads(value);
    if (name == "--format") {
      if (value == "pretty") options_.format = Format::pretty;
      else if (value == "terse") options_.format = Format::terse;
      else if (value == "json") options_.format = Format::json;
      else if (value == "junit") options_.format = Format::junit;
      else return "--format expects pretty, terse, json or junit, got '" + value + "'";
      return std::nullopt;
    }
    if (value == "auto") options_.color = ColorChoice::automatic;
    else if (value == "always") options_.color = ColorChoice::always;
    else if (value == "never") options_.color = ColorChoice::never;
    else return "--color expects auto, always or never, got '" + value + "'";
    return std::nullopt;
  }

  std::optional<std::string> test_threads(const std::string& value) {
    const std::string problem =
        "--test-threads expects a whole number of at least 1, got '" + value + "'";
    // from_chars alone would accept a leading '-' for a signed type and stop
    // at the first non-digit; demand digits only.
    if (value.empty() || value.find_first_not_of("0123456789") != std::string::npos) return problem;
    std::size_t count = 0;
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), count);
    if (error == std::errc::result_out_of_range) {
      return "--test-threads value '" + value + "' is too large";
    }
    if (error != std::errc{} || end != value.data() + value.size() || count == 0) return problem;
    options_.test_threads = count;
    return std::nullopt;
  }

  const std::vector<std::string>& arguments_;
  std::size_t index_ = 0;
  bool only_filters_ = false;
  bool saw_include_ignored_ = false;
  Options options_;
};

}  // namespace

std::variant<Options, UsageError> parse_options(const std::vector<std::string>& arguments) {
  return Parser(arguments).parse();
}

std::string usage_text(std::string_view program_name) {
  std::string text = "Usage: " + std::string(program_name) + " [OPTIONS] [FILTER...]\n";
  text += R"(
Runs the registered cases whose names contain any FILTER (all cases when none
is given) and reports each as passed, failed or ignored.

Options:
      --exact             FILTERs and --skip match whole case names
      --skip FILTER       leave out cases matching FILTER (repeatable)
      --ignored           run only the ignored cases
      --include-ignored   run the ignored cases as well
      --test-threads N    run N cases at once (N >= 1; 1 runs them one at a
                          time in name order)
      --list              list the selected cases and exit without running
      --format FORMAT     pretty (default), terse, json or junit
  -q, --quiet             same as --format terse
      --color WHEN        auto (default: only on a terminal, never when
                          NO_COLOR is set), always or never
  -h, --help              print this text and exit
      --                  every later argument is a FILTER
)";
  text += "\nExit status: " + std::to_string(exit_all_passed) + " when every case that ran passed, " +
          std::to_string(exit_failed) + " when any failed,\n" + std::to_string(exit_usage) +
          " for a bad command line, " + std::to_string(exit_bad_registry) +
          " when two cases share a name.\n";
  return text;
}

}  // namespace harness
