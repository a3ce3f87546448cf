// Homes and install directories whose paths hold spaces and letters outside
// ASCII: quib finds the manifest and its product home there, and hands over
// to an installed copy there, as in any other.
#include <string>
#include <string_view>
#include <vector>

#include "contract_fixtures.hpp"
#include "harness/check.hpp"
#include "harness/registry.hpp"
#include "support/text.hpp"

namespace handoff_contract {
namespace {

struct PathRow {
  std::string_view home_prefix;
  std::string_view install_prefix;
};

const std::vector<PathRow> path_rows = {
    {"home with spaces ", "install dir "},
    {"h\xC3\xB4me-\xC3\xBC-\xE5\x90\x8D\xE5\x89\x8D-", "\xC3\xAFnstall-\xE6\x97\xA5\xE6\x9C\xAC-"},
    {"m\xC3\xAFxed h\xC3\xB4me ", "pl\xC3\xBCgin dir "},
};

HARNESS_CASE(paths_with_spaces_and_non_ascii_letters_work, harness::runs_under_test) {
  for (const PathRow& row : path_rows) {
    const std::string where = "home '" + std::string(row.home_prefix) + "...', install directory '" +
                              std::string(row.install_prefix) + "...'";

    // The manifest in the home is read, and the copy it names is run.
    const HomeWithProbe setup = home_with_probe(row.home_prefix, row.install_prefix);
    const HandedOver handed =
        run_through_trampoline(quib_command(setup.home.root()).arg("whoami"), "quib whoami, " + where);
    const std::vector<std::string> expected = {"whoami"};
    if (handed.report.arguments != expected) {
      harness::fail(where + ": expected the installed quib.exe to receive " + show_list(expected) + "; it received " +
                    show_list(handed.report.arguments) + " (" + argument_difference(expected, handed.report.arguments) +
                    ")");
    }

    // The product home there holds the listener state quib reads.
    const Sandbox home = make_sandbox_home(executable_path(), std::nullopt, row.home_prefix);
    seed_listener(home.root(), "path-dup");
    const CliRun duplicate = run_quib(poll_command(home.root(), "path-dup", "1"), "failed to run quib poll, " + where);
    if (duplicate.code() != 1 || !support::contains(duplicate.stderr_text(), "DUPLICATE:")) {
      duplicate.fail(where +
                         ": a poll for the live listener 'path-dup' in this home must be refused with exit code 1 "
                         "and 'DUPLICATE:'; got exit code " +
                         std::to_string(duplicate.code()) + ", stderr='" + support::excerpt(duplicate.stderr_text()) +
                         "'",
                     quotes_stderr);
    }
  }
}

}  // namespace
}  // namespace handoff_contract
