#include "handoff/command_line.hpp"

namespace handoff {
namespace {

void append_quoted(std::string& line, std::string_view argument) {
  const bool needs_quotes = argument.empty() || argument.find_first_of(" \t\n\v\"") != std::string_view::npos;
  if (!needs_quotes) {
    line += argument;
    return;
  }
  line += '"';
  std::size_t backslashes = 0;
  for (const char c : argument) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    // Backslashes before a quote are doubled, and the quote escaped.
    if (c == '"') {
      line.append(backslashes * 2 + 1, '\\');
    } else {
      line.append(backslashes, '\\');
    }
    backslashes = 0;
    line += c;
  }
  // Before the closing quote, backslashes are doubled so it stays a quote.
  line.append(backslashes * 2, '\\');
  line += '"';
}

}  // namespace

std::string windows_command_line(const std::vector<std::string>& arguments) {
  std::string line;
  for (std::size_t index = 0; index < arguments.size(); ++index) {
    if (index == 0) {
      // The runtime takes the program name up to the next quote, with no
      // escapes: quoting it whole keeps its spaces and backslashes.
      line += '"';
      line += arguments[0];
      line += '"';
    } else {
      line += ' ';
      append_quoted(line, arguments[index]);
    }
  }
  return line;
}

std::vector<std::string> split_windows_command_line(std::string_view line) {
  std::vector<std::string> arguments;
  std::size_t index = 0;
  // The program name: quotes toggle, nothing is escaped.
  std::string program;
  bool quoted = false;
  for (; index < line.size(); ++index) {
    const char c = line[index];
    if (c == '"') {
      quoted = !quoted;
    } else if (!quoted && (c == ' ' || c == '\t')) {
      break;
    } else {
      program += c;
    }
  }
  arguments.push_back(std::move(program));
  for (;;) {
    while (index < line.size() && (line[index] == ' ' || line[index] == '\t')) ++index;
    if (index >= line.size()) break;
    std::string argument;
    quoted = false;
    while (index < line.size()) {
      const char c = line[index];
      if (c == '\\') {
        std::size_t backslashes = 0;
        while (index < line.size() && line[index] == '\\') ++backslashes, ++index;
        if (index < line.size() && line[index] == '"') {
          argument.append(backslashes / 2, '\\');
          if (backslashes % 2 == 1) {
            argument += '"';
            ++index;
          }
        } else {
          argument.append(backslashes, '\\');
        }
        continue;
      }
      if (c == '"') {
        // Inside quotes, "" is one literal quote (and the quoting goes on).
        if (quoted && index + 1 < line.size() && line[index + 1] == '"') {
          argument += '"';
          index += 2;
          continue;
        }
        quoted = !quoted;
        ++index;
        continue;
      }
      if (!quoted && (c == ' ' || c == '\t')) break;
      argument += c;
      ++index;
    }
    arguments.push_back(std::move(argument));
  }
  return arguments;
}

}  // namespace handoff
