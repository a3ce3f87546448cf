/*
 * Turns the command line into Options or the first problem found, and holds the text parsers and
 * the name matching that go with it. Parser walks the arguments once: each is a filter, the "--"
 * marker or an option, and an option either sets a flag or passes its value on to be checked.
 * Problems travel back as optional strings, where nothing means success, and parse() wraps them in
 * a UsageError. Conflicts between options are judged only after the last argument, so their order
 * does not matter.
 */
#include "options.hpp"

#include <charconv>
#include <system_error>

#include "report_formats.hpp"

namespace harness {
namespace {

// Reads the arguments one at a time; options take their value either from
// "--name=value" or from the next argument.
class Parser {
 public:
  // Keeps a reference, so the arguments must outlive the parser. One parser serves one parse,
  // since the index and the options carry their state along.
  explicit Parser(const std::vector<std::string>& arguments) : arguments_(arguments) {}

  std::variant<Options, UsageError> parse() {
    while (index_ < arguments_.size()) {
      const std::string& argument = arguments_[index_++];
      // A lone "-" is too short to be an option and counts as a filter, and so does anything after
      // "--", even "--list". Empty arguments land here as well and are refused.
      if (only_filters_ || argument.size() < 2 || argument[0] != '-') {
        // An empty filter would select every case, which is never what was meant.
        if (argument.empty()) return UsageError{"a FILTER must not be empty"};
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
    // Tests that a seed was given, not its value, so --seed 0 shuffles too.
    if (options_.seed) options_.shuffle = true;
    if (options_.fail_fast && options_.no_fail_fast) {
      return UsageError{"--fail-fast and --no-fail-fast cannot be used together"};
    }
    return options_;
  }

 private:
  std::optional<std::string> option(const std::string& argument) {
    std::string name = argument;
    std::optional<std::string> inline_value;
    if (argument.starts_with("--")) {
      // Splits at the first '=', so "--skip=a=b" has the value "a=b". Short options are not split:
      // "-q=x" ends up as an unknown option.
      if (auto equals = argument.find('='); equals != std::string::npos) {
        name = argument.substr(0, equals);
        inline_value = argument.substr(equals + 1);
      }
    }

    if (name == "--exact") return flag(name, inline_value, [&] { options_.exact = true; });
    if (name == "--list") return flag(name, inline_value, [&] { options_.list = true; });
    if (name == "--allow-empty") return flag(name, inline_value, [&] { options_.allow_empty = true; });
    if (name == "--shuffle") return flag(name, inline_value, [&] { options_.shuffle = true; });
    if (name == "--fail-fast") return flag(name, inline_value, [&] { options_.fail_fast = true; });
    if (name == "--no-fail-fast") return flag(name, inline_value, [&] { options_.no_fail_fast = true; });
    if (name == "--flaky-fails") return flag(name, inline_value, [&] { options_.flaky_fails = true; });
    if (name == "--keep-failed") return flag(name, inline_value, [&] { options_.keep_failed = true; });
    if (name == "--last-failed") return flag(name, inline_value, [&] { options_.last_failed = true; });
    if (name == "--version" || name == "-V") return flag(name, inline_value, [&] { options_.version = true; });
    if (name == "--help" || name == "-h") {
      return flag(name, inline_value, [&] { options_.help = true; });
    }
    if (name == "--quiet" || name == "-q") {
      // Writes the same field as --format, so the later of the two wins.
      return flag(name, inline_value, [&] { options_.format = find_report_format("terse"); });
    }
    if (name == "--ignored") {
      return flag(name, inline_value, [&] { options_.ignored = IgnoredCases::only; });
    }
    if (name == "--include-ignored") {
      return flag(name, inline_value, [&] {
        // The flag remembers the option even if a later --ignored overwrites the mode, and the
        // test below keeps an earlier --ignored in place. Either order therefore reaches the
        // conflict check in parse().
        saw_include_ignored_ = true;
        if (options_.ignored != IgnoredCases::only) options_.ignored = IgnoredCases::included;
      });
    }

    // This list and the branches of valued() must agree: a name added only here would fall through
    // to the --color check at its end.
    if (name == "--skip" || name == "--test-threads" || name == "--format" || name == "--color" || name == "--shard" ||
        name == "--repeat" || name == "--seed" || name == "--retries" || name == "--durations" || name == "--leaks" ||
        name == "--output-cap" || name == "--timeout") {
      std::string value;
      if (inline_value) {
        value = *inline_value;
      } else if (index_ < arguments_.size()) {
        // The next argument is taken whatever it looks like: "--skip --list" skips names
        // containing "--list" and lists nothing.
        value = arguments_[index_++];
      } else {
        return "option " + name + " needs a value";
      }
      return valued(name, value);
    }
    return "unknown option '" + argument + "'";
  }

  template <class Set>
  std::optional<std::string> flag(const std::string& name, const std::optional<std::string>& value, Set set) {
    // Refused before set() runs, so "--list=yes" changes nothing.
    if (value) return "option " + name + " takes no value, got '" + *value + "'";
    set();
    return std::nullopt;
  }

  std::optional<std::string> valued(const std::string& name, const std::string& value) {
    if (name == "--skip") {
      if (value.empty()) return std::string("--skip needs a FILTER, got an empty one");
      options_.skips.push_back(value);
      return std::nullopt;
    }
    if (name == "--test-threads") return count(name, value, options_.test_threads);
    if (name == "--repeat") {
      // count() fills an optional, so the number passes through a local one and reaches the
      // options only when it is good.
      std::optional<std::size_t> repeat;
      if (auto problem = count(name, value, repeat)) return problem;
      options_.repeat = *repeat;
      return std::nullopt;
    }
    if (name == "--retries") {
      const std::optional<std::uint64_t> retries = parse_whole_number(value);
      // Does not use count(), because 0 is a valid answer here.
      if (!retries || *retries > 1000) return "--retries expects a whole number from 0 to 1000, got '" + value + "'";
      options_.retries = static_cast<std::size_t>(*retries);
      return std::nullopt;
    }
    if (name == "--durations") return count(name, value, options_.durations);
    if (name == "--seed") {
      options_.seed = parse_whole_number(value);
      if (!options_.seed) return "--seed expects a whole number below 2^64, got '" + value + "'";
      return std::nullopt;
    }
    if (name == "--shard") {
      auto shard = parse_shard(value, "--shard");
      if (auto* problem = std::get_if<UsageError>(&shard)) return problem->problem;
      options_.shard = std::get<Shard>(shard);
      return std::nullopt;
    }
    if (name == "--leaks") {
      if (value != "warn" && value != "fail") return "--leaks expects warn or fail, got '" + value + "'";
      options_.leaks_fail = value == "fail";
      return std::nullopt;
    }
    if (name == "--output-cap") {
      options_.output_cap = parse_byte_count(value);
      // parse_byte_count() accepts 0, so a cap of nothing has to be turned away here.
      if (!options_.output_cap || *options_.output_cap == 0) {
        return "--output-cap expects a number of bytes of at least 1, optionally with K, M or G (1024, 1024^2, "
               "1024^3), got '" +
               value + "'";
      }
      return std::nullopt;
    }
    if (name == "--timeout") {
      auto limit = parse_timeout(value, name);
      if (auto* problem = std::get_if<UsageError>(&limit)) return problem->problem;
      options_.run_time_limit = std::get<std::chrono::seconds>(limit);
      return std::nullopt;
    }
    if (name == "--format") {
      options_.format = find_report_format(value);
      if (options_.format == nullptr) return "--format expects " + report_format_names() + ", got '" + value + "'";
      return std::nullopt;
    }
    // Reached only for --color, as the other names have returned by now.
    if (value == "auto")
      options_.color = ColorChoice::automatic;
    else if (value == "always")
      options_.color = ColorChoice::always;
    else if (value == "never")
      options_.color = ColorChoice::never;
    else
      return "--color expects auto, always or never, got '" + value + "'";
    return std::nullopt;
  }

  // A count of at least 1 into `target`.
  static std::optional<std::string> count(const std::string& name, const std::string& value,
                                          std::optional<std::size_t>& target) {
    const std::string problem = name + " expects a whole number of at least 1, got '" + value + "'";
    // Digits are checked first so that the two messages stay apart: "12x" is not a number, while
    // 99999999999999999999 is one but does not fit in 64 bits.
    if (value.empty() || value.find_first_not_of("0123456789") != std::string::npos) return problem;
    const std::optional<std::uint64_t> number = parse_whole_number(value);
    if (!number || *number > SIZE_MAX) return name + " value '" + value + "' is too large";
    if (*number == 0) return problem;
    target = static_cast<std::size_t>(*number);
    return std::nullopt;
  }

  const std::vector<std::string>& arguments_;
  std::size_t index_ = 0;
  bool only_filters_ = false;
  bool saw_include_ignored_ = false;
  Options options_;
};

}  // namespace

std::variant<std::chrono::seconds, UsageError> parse_timeout(std::string_view text, std::string_view source) {
  // One day, 86400 seconds: "86400" is accepted and "86401" refused. The bound also means the cast
  // to the signed count below cannot overflow.
  constexpr std::uint64_t most = std::uint64_t{24} * 60 * 60;
  const std::optional<std::uint64_t> seconds = parse_whole_number(text);
  if (!seconds || *seconds == 0 || *seconds > most) {
    return UsageError{std::string(source) + " expects a whole number of seconds from 1 to " + std::to_string(most) +
                      ", got '" + std::string(text) + "'"};
  }
  return std::chrono::seconds{static_cast<std::chrono::seconds::rep>(*seconds)};
}

std::optional<std::uint64_t> parse_whole_number(std::string_view text) {
  // from_chars alone would accept a leading '-' for a signed type and stop at
  // the first non-digit; demand digits only.
  if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
  std::uint64_t number = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  // With only digits left, what can still fail is the range: 2^64 - 1 is read, 2^64 gives nothing.
  // Leading zeros are allowed, so "007" is 7.
  if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return number;
}

std::optional<std::size_t> parse_byte_count(std::string_view text) {
  std::uint64_t unit = 1;
  if (!text.empty()) {
    switch (text.back()) {
      case 'K': unit = std::uint64_t{1} << 10; break;
      case 'M': unit = std::uint64_t{1} << 20; break;
      case 'G': unit = std::uint64_t{1} << 30; break;
      default: break;
    }
    // Only a recognised suffix is cut off. "4K" becomes 4 times 1024, or 4096; "K" alone leaves an
    // empty text and "4k" keeps its letter, and both are then refused as numbers.
    if (unit != 1) text.remove_suffix(1);
  }
  const std::optional<std::uint64_t> number = parse_whole_number(text);
  // Divides the limit rather than multiplying the number, which could wrap: with a 64-bit size,
  // 17179869184G is exactly 2^64 bytes and would come out as 0.
  if (!number || *number > SIZE_MAX / unit) return std::nullopt;
  return static_cast<std::size_t>(*number * unit);
}

std::variant<Shard, UsageError> parse_shard(std::string_view text, std::string_view source) {
  const auto problem = [&] {
    return UsageError{std::string(source) + " expects INDEX/TOTAL with 0 <= INDEX < TOTAL, got '" + std::string(text) +
                      "'"};
  };
  const std::size_t slash = text.find('/');
  if (slash == std::string_view::npos) return problem();
  const std::optional<std::uint64_t> index = parse_whole_number(text.substr(0, slash));
  // Everything after the first slash must be digits, so "1/2/3" fails here on "2/3".
  const std::optional<std::uint64_t> total = parse_whole_number(text.substr(slash + 1));
  // The index counts from 0: "0/4" to "3/4" are valid, "4/4" is not. As the index lies below the
  // total, checking the total against SIZE_MAX covers both casts.
  if (!index || !total || *total == 0 || *index >= *total || *total > SIZE_MAX) return problem();
  return Shard{static_cast<std::size_t>(*index), static_cast<std::size_t>(*total)};
}

namespace {

// '*' matches any run of characters, '?' one byte; everything else itself.
bool glob_matches(std::string_view name, std::string_view pattern) {
  std::size_t n = 0;
  std::size_t p = 0;
  // The place of the latest star in the pattern, and in resume the point in the name up to which
  // it has matched so far.
  std::size_t star = std::string_view::npos;
  std::size_t resume = 0;
  while (n < name.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == name[n])) {
      ++n;
      ++p;
    } else if (p < pattern.size() && pattern[p] == '*') {
      // The star first matches nothing; it takes in more only when what follows it fails to match.
      star = p++;
      resume = n;
    } else if (star != std::string_view::npos) {
      // Lets the latest star take one more character and tries the rest of the pattern again. For
      // "abcbd" against "a*bd", the first 'b' matches but 'c' is not 'd', so the star grows over
      // "b", then "bc", and "bd" then fits the end. Going back to the latest star is enough, as an
      // earlier one could gain nothing by growing.
      p = star + 1;
      n = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  // The name is used up, so the pattern must be too: "ab" does not match "ab?".
  return p == pattern.size();
}

}  // namespace

bool name_matches(std::string_view name, std::string_view pattern, bool exact) {
  // A wildcard decides the mode before exact is looked at, and a glob has to cover the whole name:
  // "parse" finds "can_parse_x", but "parse*" does not and "*parse*" does.
  if (pattern.find_first_of("*?") != std::string_view::npos) return glob_matches(name, pattern);
  return exact ? name == pattern : name.find(pattern) != std::string_view::npos;
}

std::variant<Options, UsageError> parse_options(const std::vector<std::string>& arguments) {
  return Parser(arguments).parse();
}

}  // namespace harness
