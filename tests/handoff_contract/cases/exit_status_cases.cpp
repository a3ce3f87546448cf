// What the trampoline gives the installed copy besides its arguments, and
// what it takes back: the whole environment, with the guard set to "1" so
// that the target does not forward again, and the target's exit status as
// its own.
//
// A target killed by a signal is not in the contract. Pinned here: quib
// ends as its target did, with no exit code of its own (on POSIX it was
// replaced by the target, which the signal ended; on Windows, where it
// waits for the target, with the code the kill gave the target). Reporting
// success, or a code of its own, would hide the crash from the caller.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "contract_fixtures.hpp"
#include "harness/check.hpp"
#include "harness/registry.hpp"
#include "support/text.hpp"

namespace handoff_contract {
namespace {

// How a run ended, for the messages.
std::string ending(const std::optional<std::int32_t>& code) {
  return code ? "exit code " + std::to_string(*code) : std::string("no exit code (ended by a signal)");
}

#ifdef _WIN32
// The code TerminateProcess gives the probe; quib waits and passes it on.
const std::optional<std::int32_t> killed_ending = static_cast<std::int32_t>(0xC000013Au);
#else
const std::optional<std::int32_t> killed_ending = std::nullopt;
#endif

struct StatusRow {
  std::string_view probe_end;  // CONTRACT_PROBE_END
  std::optional<std::int32_t> expected;
};

const std::vector<StatusRow> status_rows = {
    {"exit 0", 0}, {"exit 1", 1}, {"exit 3", 3}, {"exit 42", 42}, {"exit 255", 255}, {"killed", killed_ending},
};

// Variables set on quib that the target must see unchanged.
const std::vector<std::pair<std::string_view, std::string_view>> passed_variables = {
    {"CONTRACT_SPACES", "  two  words "},
    {"CONTRACT_TEXT", "caf\xC3\xA9 \xE5\x90\x8D \"q\" 'a' back\\slash"},
    {"CONTRACT_EQUALS", "a=b=c"},
    {"QUIB_CONTRACT_LIKE_OURS", "1"},
};

HARNESS_CASE(trampoline_keeps_environment_and_returns_target_status, harness::runs_under_test) {
  const HomeWithProbe setup = home_with_probe();
  for (const StatusRow& row : status_rows) {
    process::Command command = quib_command(setup.home.root());
    command.arg("whoami").env("CONTRACT_PROBE_END", row.probe_end);
    for (const auto& [name, value] : passed_variables) command.env(name, value);
    std::vector<std::pair<std::string, std::string>> expected_environment(command.added_environment.begin(),
                                                                          command.added_environment.end());
    const std::string invocation = "quib whoami (target: " + std::string(row.probe_end) + ")";
    const HandedOver handed = run_through_trampoline(std::move(command), invocation);

    const std::optional<std::string> guard = handed.report.variable("QMT_TRAMPOLINE_GUARD");
    if (guard != "1") {
      harness::fail(invocation +
                    ": expected the installed quib.exe to get QMT_TRAMPOLINE_GUARD=1, so that it does not "
                    "forward again; it got " +
                    (guard ? "QMT_TRAMPOLINE_GUARD=" + harness::show(*guard) : std::string("no such variable")));
    }
    for (const auto& [name, value] : expected_environment) {
      const std::optional<std::string> seen = handed.report.variable(name);
      if (seen != value) {
        harness::fail(invocation + ": expected the installed quib.exe to get " + name + "=" + harness::show(value) +
                      " unchanged; it got " + (seen ? name + "=" + harness::show(*seen) : "no such variable"));
      }
    }
    if (handed.run.exit_code() != row.expected) {
      handed.run.fail(invocation + ": the installed quib.exe ended with " + ending(row.expected) +
                          "; expected quib to end the same way, it ended with " + ending(handed.run.exit_code()) +
                          "; stderr='" + support::excerpt(handed.run.stderr_text()) + "'",
                      quotes_stderr);
    }
  }
}

}  // namespace
}  // namespace handoff_contract
