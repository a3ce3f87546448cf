/*
 * Checks a command's texts and limits in a fixed order and throws at the first fault, so the
 * message names one problem even when there are several. Each message also shows the program, with
 * its NUL bytes made visible.
 */
#include "validate_command.hpp"

#include <stdexcept>
#include <string>
#include <string_view>

namespace process::detail {
namespace {

bool has_nul(std::string_view text) { return text.find('\0') != std::string_view::npos; }

// Shows a text with its NUL bytes visible, for the messages below.
std::string shown(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '\0') {
      // A raw NUL would end the message early for a reader of what(); the bytes a, NUL, b show as
      // "a\0b".
      out += "\\0";
    } else {
      out += c;
    }
  }
  return out + '"';
}

}  // namespace

void validate_command(const Command& command) {
  const std::string program = command.program.string();
  if (has_nul(program)) {
    throw std::invalid_argument("program path " + shown(program) + " contains a NUL byte");
  }
  for (std::size_t i = 0; i < command.arguments.size(); ++i) {
    if (has_nul(command.arguments[i])) {
      throw std::invalid_argument("argument " + std::to_string(i + 1) + " " + shown(command.arguments[i]) + " for " +
                                  shown(program) + " contains a NUL byte");
    }
  }
  for (const auto& [name, value] : command.added_environment) {
    if (name.empty()) {
      throw std::invalid_argument("environment variable name for " + shown(program) +
                                  " is empty; expected a non-empty name");
    }
    // The first '=' ends the name in an environment entry: name A=B with value c would read back
    // as A with value B=c.
    if (name.find('=') != std::string::npos) {
      throw std::invalid_argument("environment variable name " + shown(name) + " for " + shown(program) +
                                  " contains '='");
    }
    // The message shows only the name, even when the NUL is in the value.
    if (has_nul(name) || has_nul(value)) {
      throw std::invalid_argument("environment variable " + shown(name) + " for " + shown(program) +
                                  " contains a NUL byte in its name or value");
    }
  }
  // An unset limit passes, and so does a limit of 0.
  if (command.limit && command.limit->count() < 0) {
    throw std::invalid_argument("time limit for " + shown(program) + " is " + std::to_string(command.limit->count()) +
                                " ms; expected zero or more");
  }
  if (command.output_cap == 0) {
    throw std::invalid_argument("output cap for " + shown(program) + " is 0 bytes; expected at least 1");
  }
}

}  // namespace process::detail
