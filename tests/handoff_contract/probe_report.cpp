/*
 * Turns the probe's stdout back into a ProbeReport, strictly: one line that does not fit the
 * format rejects the whole text. The pid line must come first; arg and env lines may follow in any
 * mix, and their order is kept. Line feeds inside values arrive escaped, so splitting at raw line
 * feeds cannot cut a value in two.
 */
#include "probe_report.hpp"

#include <charconv>

namespace handoff_contract {
namespace {

// Undoes the probe's escapes (a doubled backslash, "\\xNN"); nothing for text
// the probe cannot have written.
std::optional<std::string> unescaped(std::string_view text) {
  std::string bytes;
  for (std::size_t at = 0; at < text.size(); ++at) {
    if (text[at] != '\\') {
      bytes += text[at];
    } else if (text.substr(at, 2) == "\\\\") {
      bytes += '\\';
      ++at;
    } else if (text.substr(at, 2) == "\\x" && at + 4 <= text.size()) {
      unsigned value = 0;
      // Both digits must be consumed: "\x0a" becomes a line feed, while "\x0g" stops one character
      // early and is rejected.
      const auto [end, problem] = std::from_chars(text.data() + at + 2, text.data() + at + 4, value, 16);
      if (problem != std::errc{} || end != text.data() + at + 4) return std::nullopt;
      bytes += static_cast<char>(value);
      // With the loop's own step this passes the four characters of the escape.
      at += 3;
    } else {
      return std::nullopt;
    }
  }
  return bytes;
}

}  // namespace

std::optional<std::string> ProbeReport::variable(std::string_view name) const {
  for (const auto& [entry_name, value] : environment) {
    if (entry_name == name) return value;
  }
  return std::nullopt;
}

std::optional<ProbeReport> parse_probe_report(std::string_view text) {
  if (!text.starts_with("pid ") || !text.ends_with("\n")) return std::nullopt;
  ProbeReport report;
  bool first = true;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    // The text ends with a line feed at every turn, so `end` is always a real position.
    text.remove_prefix(end + 1);
    if (first) {
      const std::string_view digits = line.substr(4);
      const auto [stop, problem] = std::from_chars(digits.data(), digits.data() + digits.size(), report.pid);
      if (problem != std::errc{} || stop != digits.data() + digits.size()) return std::nullopt;
      first = false;
      continue;
    }
    if (line.size() < 4) return std::nullopt;
    const std::optional<std::string> value = unescaped(line.substr(4));
    if (!value) return std::nullopt;
    if (line.starts_with("arg ")) {
      report.arguments.push_back(*value);
    } else if (line.starts_with("env ")) {
      // Only the first equals sign splits: "A=b=c" gives the name "A" and the value "b=c".
      const std::size_t equals = value->find('=');
      if (equals == std::string::npos) return std::nullopt;
      report.environment.emplace_back(value->substr(0, equals), value->substr(equals + 1));
    } else {
      return std::nullopt;
    }
  }
  return report;
}

}  // namespace handoff_contract
