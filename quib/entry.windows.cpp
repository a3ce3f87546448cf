// The wide entry point (linked with -municode): the C runtime's narrow argv
// is in the ANSI code page and loses letters outside it, and splitting the
// command line again would need a library (shell32) that doubles the start-up
// time of a short command.
#include <string>
#include <string_view>
#include <vector>

#include "handoff/wide_text.hpp"
#include "quib_main.hpp"

int wmain(int argc, wchar_t* argv[]) {
  return quib::quib_main([argc, argv] {
    std::vector<std::string> arguments;
    for (int index = 1; index < argc; ++index) {
      const std::wstring_view argument(argv[index]);
      arguments.push_back(handoff::utf8_from_utf16(std::u16string(argument.begin(), argument.end())));
    }
    return arguments;
  });
}
