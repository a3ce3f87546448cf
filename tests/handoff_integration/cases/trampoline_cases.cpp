// quib forwards to another installed copy of itself, unless the guard is set.
#include <string>
#include <string_view>

#include "fixtures/home_with_install.hpp"
#include "fixtures/suite_fixtures.hpp"
#include "harness/check.hpp"
#include "harness/registry.hpp"
#include "support/text.hpp"

namespace handoff_integration {
namespace {

// The home's manifest names a second copy of quib, and a plain whoami must be forwarded to it. The
// evidence is the marker on stderr, the copy's path beside it, and the absence of both failure
// messages.
HARNESS_CASE(trampoline_forwards_to_new_binary, harness::runs_under_test) {
  const HomeWithInstall setup = home_then_install();
  const CliRun run = run_quib(quib_command(setup.home.root()).arg("whoami"), "failed to run quib whoami");
  const std::string_view stderr_text = run.stderr_text();
  const std::string_view stdout_text = run.stdout_text();

  // Comes first because the checks after it mean little if no handover was attempted.
  check_output_has(run, Streams::stderr_only, {"HANDOFF: trampoline ->"},
                   "expected 'HANDOFF: trampoline ->' marker proving exec happened; got stderr='" +
                       support::excerpt(stderr_text) + "' stdout='" + support::excerpt(stdout_text) + "'",
                   quotes_both);
  // File name and directory are searched for as separate texts, so the check does not depend on
  // how the marker joins them.
  const std::string copy_name = support::path_text(setup.installed_copy.filename());
  const std::string copy_dir = support::path_text(setup.installed_copy.parent_path());
  check_output_has(
      run, Streams::stderr_only, {copy_name, copy_dir},
      "HANDOFF marker should reference binary_b's path; got stderr='" + support::excerpt(stderr_text) + "'",
      quotes_stderr);
  // The marker alone shows an attempt, not its success. A handover can fail as an exec or as a
  // spawn, so both messages are ruled out.
  check_output_lacks(run, Streams::stderr_only, "trampoline exec failed",
                     "trampoline should succeed, stderr: " + support::excerpt(stderr_text), quotes_stderr);
  check_output_lacks(run, Streams::stderr_only, "trampoline spawn failed",
                     "trampoline should succeed, stderr: " + support::excerpt(stderr_text), quotes_stderr);
  // The case is about the handover, not about what whoami answers in this home, so success and an
  // ordinary failure both pass.
  check_exit_code_one_of(run, {0, 1},
                         "exit code " + std::to_string(run.code()) + " unexpected; stderr: " +
                             support::excerpt(stderr_text) + "; stdout: " + support::excerpt(stdout_text),
                         quotes_both);
}

// Uses the same setup as the forwarding case, so the guard variable is what has to keep quib from
// trampolining. The guard stops a copy that was itself started by a trampoline from forwarding
// again.
HARNESS_CASE(trampoline_guard_breaks_infinite_loop, harness::runs_under_test) {
  const HomeWithInstall setup = home_then_install();
  const CliRun run = run_quib(quib_command(setup.home.root()).env("QMT_TRAMPOLINE_GUARD", "1").arg("--help"),
                              "failed to run quib --help");
  const std::string_view stderr_text = run.stderr_text();
  const std::string_view stdout_text = run.stdout_text();
  constexpr std::string_view banner = "Vudedud quib messaging";

  // The exit code and the banner show that quib answered --help itself instead of merely staying
  // silent about a handover.
  check_exit_code(run, 0);
  // The banner counts in the combined text "stdout, line feed, stderr"; the
  // streams are searched in place instead of being joined into a copy.
  check_output_has(run, Streams::either, {banner},
                   "expected help banner, got stdout='" + support::excerpt(stdout_text) + "' stderr='" +
                       support::excerpt(stderr_text) + "'",
                   quotes_both);
  // The next check would also catch this marker, since it contains "trampoline"; testing the full
  // marker first gives the more exact message. The wider search then covers failure messages such
  // as "trampoline exec failed".
  check_output_lacks(run, Streams::stderr_only, "HANDOFF: trampoline ->",
                     "HANDOFF marker must not appear when guard is set, got stderr: " + support::excerpt(stderr_text),
                     quotes_stderr);
  check_output_lacks(run, Streams::stderr_only, "trampoline",
                     "trampoline should be guarded, got stderr: " + support::excerpt(stderr_text), quotes_stderr);
}

}  // namespace
}  // namespace handoff_integration
