// The command line of `quib poll`.
#pragma once

#include <chrono>
#include <span>
#include <string>
#include <string_view>
#include <variant>

namespace quib {

inline constexpr std::chrono::seconds default_pulse_interval{30};
inline constexpr std::chrono::seconds max_pulse_interval{86400};

struct PollArguments {
  std::string id;
  bool once = false;
  bool psyche = false;
  std::chrono::seconds pulse_interval = default_pulse_interval;
};

// What is wrong with a poll command line, in words for the user.
struct UsageProblem {
  std::string message;
};

// Parses the arguments that follow "poll": ID, "listen", then the options in
// any order, each at most once.
std::variant<PollArguments, UsageProblem> parse_poll_arguments(std::span<const std::string_view> arguments);

}  // namespace quib
