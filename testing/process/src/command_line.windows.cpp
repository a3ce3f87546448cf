/*
 * Turns a Command into one Windows command line: the arguments are widened from UTF-8, then joined
 * by single spaces behind the quoted program, and the finished length is checked last.
 */
#include "command_line.windows.hpp"

#include <stdexcept>

#include "utf16.windows.hpp"

namespace process::detail {
namespace {

void append_quoted(std::wstring& line, const std::wstring& argument) {
  if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
    line += argument;
    return;
  }
  line += L'"';
  // Backslashes are held back until what follows them is known: in a\"b one precedes the quote, so
  // 1 * 2 + 1 = 3 are written before it.
  std::size_t backslashes = 0;
  for (const wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    if (c == L'"') {
      // 2n backslashes and \" give n backslashes and a literal quote.
      line.append(backslashes * 2 + 1, L'\\');
    } else {
      line.append(backslashes, L'\\');
    }
    backslashes = 0;
    line += c;
  }
  // Doubled before the closing quote, so that it stays a closing quote.
  line.append(backslashes * 2, L'\\');
  line += L'"';
}

}  // namespace

std::wstring command_line(const std::wstring& program, const std::vector<std::wstring>& arguments) {
  std::wstring line = L"\"" + program + L"\"";
  for (const std::wstring& argument : arguments) {
    line += L' ';
    append_quoted(line, argument);
  }
  return line;
}

std::wstring command_line_for(const Command& command) {
  std::vector<std::wstring> arguments;
  for (const std::string& argument : command.arguments) arguments.push_back(widen(argument, "an argument"));
  std::wstring line = command_line(command.program.wstring(), arguments);
  // The extra unit is the terminating NUL: 32766 units of text pass, 32767 throw.
  if (line.size() + 1 > max_command_line_units) {
    throw std::invalid_argument(
        "the command line for '" + command.program.string() + "' is " + std::to_string(line.size() + 1) +
        " UTF-16 units long with its terminator; Windows takes at most " + std::to_string(max_command_line_units));
  }
  return line;
}

}  // namespace process::detail
