/*
 * Answers questions about processes with getpid, a null signal and the text of /proc/PID/stat. A
 * start time is returned only when field 22 parses whole; an unreadable or short file gives
 * nullopt.
 */
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <limits>
#include <string>
#include <string_view>
#include <variant>

#include "handoff/bounded_input.hpp"
#include "process_identity.hpp"

namespace quib {

ProcessId current_process_id() { return ::getpid(); }

ProcessId max_process_id() { return std::numeric_limits<pid_t>::max(); }

bool process_exists(ProcessId pid) {
  // To kill, 0 and negative ids mean process groups or all processes, and the cast could turn a
  // larger id into another one.
  if (pid <= 0 || pid > max_process_id()) return false;
  return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

std::optional<std::uint64_t> process_start_time(ProcessId pid) {
  const std::string file = "/proc/" + std::to_string(pid) + "/stat";
  const auto content = handoff::read_regular_file(file, handoff::Links::refuse, 4096);
  const auto* text = std::get_if<std::string>(&content);
  if (text == nullptr) return std::nullopt;
  // Field 2 is the command name in parentheses and may hold spaces and ')';
  // fields 3 onwards follow the last ')'.
  const std::string::size_type close = text->rfind(')');
  if (close == std::string::npos) return std::nullopt;
  std::string_view rest = std::string_view(*text).substr(close + 1);
  // rest begins just after the ')', so the first word is field 3; each pass drops one word until
  // field 22 is in front.
  for (int field = 3; field <= 22; ++field) {
    const auto start = rest.find_first_not_of(' ');
    if (start == std::string_view::npos) return std::nullopt;
    rest.remove_prefix(start);
    // A last word with no space after it gives npos, which min cuts to the text's end.
    const auto end = std::min(rest.find(' '), rest.size());
    if (field == 22) {
      std::uint64_t ticks = 0;
      const auto [stop, error] = std::from_chars(rest.data(), rest.data() + end, ticks);
      if (error != std::errc{} || stop != rest.data() + end) return std::nullopt;
      return ticks;
    }
    rest.remove_prefix(end);
  }
  return std::nullopt;
}

}  // namespace quib
