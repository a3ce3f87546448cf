#include "poll_arguments.hpp"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <optional>

#include "quib_id.hpp"

namespace quib {
namespace {

// Digits only: a sign, spaces or a fraction are refused rather than guessed at.
std::variant<std::chrono::seconds, UsageProblem> parse_interval(std::string_view text) {
  const auto refuse = [&] {
    return UsageProblem{"--pulse-interval takes whole seconds from 1 to " + std::to_string(max_pulse_interval.count()) +
                        ", got '" + std::string(text) + "'"};
  };
  if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return refuse();
  }
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc{} || end != text.data() + text.size()) return refuse();
  if (value < 1 || value > static_cast<std::uint64_t>(max_pulse_interval.count())) return refuse();
  return std::chrono::seconds(static_cast<std::chrono::seconds::rep>(value));
}

}  // namespace

std::variant<PollArguments, UsageProblem> parse_poll_arguments(std::span<const std::string_view> arguments) {
  if (arguments.empty()) return UsageProblem{"poll: missing the quib id"};
  PollArguments parsed;
  if (auto problem = quib_id_problem(arguments[0])) return UsageProblem{"poll: " + *problem};
  parsed.id = std::string(arguments[0]);

  if (arguments.size() < 2) return UsageProblem{"poll: missing the mode 'listen' after the quib id"};
  if (arguments[1] != "listen") {
    return UsageProblem{"poll: unknown mode '" + std::string(arguments[1]) + "'; the only mode is 'listen'"};
  }

  bool seen_once = false;
  bool seen_psyche = false;
  bool seen_interval = false;
  const auto repeated = [](std::string_view option) {
    return UsageProblem{"poll: " + std::string(option) + " given more than once"};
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
      if (index + 1 >= arguments.size()) return UsageProblem{"poll: --pulse-interval needs a number of seconds"};
      auto interval = parse_interval(arguments[++index]);
      if (auto* problem = std::get_if<UsageProblem>(&interval)) return UsageProblem{"poll: " + problem->message};
      parsed.pulse_interval = std::get<std::chrono::seconds>(interval);
    } else {
      return UsageProblem{"poll: unknown option '" + std::string(option) + "'"};
    }
  }
  return parsed;
}

}  // namespace quib
