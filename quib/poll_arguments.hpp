// The command line of `quib poll`.
#pragma once

#include <chrono>
#include <span>
#include <string>
#include <string_view>

#include "result.hpp"

namespace quib {

inline constexpr std::chrono::seconds default_pulse_interval{30};
inline constexpr std::chrono::seconds max_pulse_interval{86400};

struct PollArguments {
  std::string id;
  bool once = false;
  bool psyche = false;
  std::chrono::seconds pulse_interval = default_pulse_interval;
};

// Parses the arguments that follow "poll": ID, "listen", then the options in
// any order, each at most once. The reason says what is wrong with the
// command line, in words for the user.
Result<PollArguments> parse_poll_arguments(std::span<const std::string_view> arguments);

}  // namespace quib
