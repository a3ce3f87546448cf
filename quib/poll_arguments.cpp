/*
 * Turns the words after "poll" into a PollArguments, by position first and then by option. The id
 * and the mode are checked before the option loop, and a failure returns at once with a Reason, so
 * the user hears of one fault at a time. Interval text goes through parse_interval, whose message
 * gets its "poll: " prefix from the caller.
 */
#include "poll_arguments.hpp"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <optional>

#include "quib_id.hpp"

namespace quib {
namespace {

// Digits only: a sign, spaces or a fraction are refused rather than guessed at.
Result<std::chrono::seconds> parse_interval(std::string_view text) {
  const auto refuse = [&] {
    return Reason{"--pulse-interval takes whole seconds from 1 to " + std::to_string(max_pulse_interval.count()) +
                  ", got '" + std::string(text) + "'"};
  };
  if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return refuse();
  }
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Digits alone can still fail here: a number too large for 64 bits gives result_out_of_range.
  if (error != std::errc{} || end != text.data() + text.size()) return refuse();
  // Compared before the conversion to seconds, so the cast cannot overflow: "0" and "86401" are
  // refused, "1" and "86400" pass.
  if (value < 1 || value > static_cast<std::uint64_t>(max_pulse_interval.count())) return refuse();
  return std::chrono::seconds(static_cast<std::chrono::seconds::rep>(value));
}

}  // namespace

Result<PollArguments> parse_poll_arguments(std::span<const std::string_view> arguments) {
  if (arguments.empty()) return Reason{"poll: missing the quib id"};
  PollArguments parsed;
  if (const Done valid = check_quib_id(arguments[0]); !valid) return Reason{"poll: " + valid.reason().message};
  parsed.id = std::string(arguments[0]);

  if (arguments.size() < 2) return Reason{"poll: missing the mode 'listen' after the quib id"};
  if (arguments[1] != "listen") {
    return Reason{"poll: unknown mode '" + std::string(arguments[1]) + "'; the only mode is 'listen'"};
  }

  // Kept apart from parsed, whose values cannot show a repeat: "--pulse-interval 30" leaves the
  // default of 30 unchanged, yet a second one must still be refused.
  bool seen_once = false;
  bool seen_psyche = false;
  bool seen_interval = false;
  const auto repeated = [](std::string_view option) {
    return Reason{"poll: " + std::string(option) + " given more than once"};
  };
  for (std::size_t index = 2; index < arguments.size(); ++index) {
    const std::string_view option = arguments[index];
    if (option == "--once") {
      if (seen_once) return repeated(option);
      seen_once = true;
      parsed.once = true;
    } else if (option == "--psyche") {
      if (seen_psyche) return repeated(option);
      seen_psyche = true;
      parsed.psyche = true;
    } else if (option == "--pulse-interval") {
      if (seen_interval) return repeated(option);
      seen_interval = true;
      if (index + 1 >= arguments.size()) return Reason{"poll: --pulse-interval needs a number of seconds"};
      // The increment consumes the value, so an option at index 2 reads index 3 and the loop goes
      // on at 4. Whatever follows is taken as the value: "--pulse-interval --once" is refused as
      // not a number.
      const Result<std::chrono::seconds> interval = parse_interval(arguments[++index]);
      if (!interval) return Reason{"poll: " + interval.reason().message};
      parsed.pulse_interval = *interval;
    } else {
      return Reason{"poll: unknown option '" + std::string(option) + "'"};
    }
  }
  return parsed;
}

}  // namespace quib
