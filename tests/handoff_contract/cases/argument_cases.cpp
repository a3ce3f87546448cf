// The trampoline hands the installed copy the invocation as it came: every
// argument, in order, byte for byte, however the platform passes a command
// line. The installed copy is the target probe, which reports what it got.
#include <string>
#include <string_view>
#include <vector>

#include "contract_fixtures.hpp"
#include "harness/check.hpp"
#include "harness/registry.hpp"

namespace handoff_contract {
namespace {

struct ArgumentRow {
  std::string_view what;
  std::vector<std::string> arguments;
};

const std::vector<ArgumentRow> argument_rows = {
    {"one word", {"whoami"}},
    {"no arguments", {}},
    {"order", {"poll", "id-3", "listen", "--once", "--pulse-interval", "7"}},
    {"empty arguments", {"list", "", "middle", ""}},
    {"spaces and tabs", {"say", "two words", " leading and trailing ", "tab\there"}},
    {"quotes and backslashes",
     {"say", "\"quoted\"", "it's", "back\\slash", "trailing\\", "\\\"both\\\\\"", "C:\\dir with space\\"}},
    {"non-ASCII text", {"say", "h\xC3\xA9llo", "\xE5\x90\x8D\xE5\x89\x8D", "\xF0\x9F\x99\x82 smile"}},
    {"leading dashes", {"-x", "--flag=1", "-", "--"}},
};

HARNESS_CASE(trampoline_forwards_every_argument_unchanged, harness::runs_under_test) {
  const HomeWithProbe setup = home_with_probe();
  for (const ArgumentRow& row : argument_rows) {
    process::Command command = quib_command(setup.home.root());
    for (const std::string& argument : row.arguments) command.arg(argument);
    const HandedOver handed = run_through_trampoline(std::move(command), "quib with " + std::string(row.what));
    if (handed.report.arguments != row.arguments) {
      harness::fail("trampoline arguments (" + std::string(row.what) +
                    "): expected the installed quib.exe to receive " + show_list(row.arguments) + "; it received " +
                    show_list(handed.report.arguments) + " (" +
                    argument_difference(row.arguments, handed.report.arguments) + ")");
    }
  }
}

}  // namespace
}  // namespace handoff_contract
