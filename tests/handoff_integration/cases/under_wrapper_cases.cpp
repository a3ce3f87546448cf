// quib polling under a wrapper defers when another version is installed, and
// polls normally when none is.
#include <optional>
#include <string>
#include <string_view>

#include "fixtures/home_with_install.hpp"
#include "fixtures/suite_fixtures.hpp"
#include "harness/check.hpp"
#include "harness/registry.hpp"
#include "support/text.hpp"

namespace handoff_integration {
namespace {

// install_then_home leaves a manifest in the home that names another copy of quib, so the poll
// finds a different install while the wrapper variable is set. The case expects quib to give up
// with exit code 2 and a tagged line on stderr, not to go on polling or relay by itself.
HARNESS_CASE(under_wrapper_env_causes_exit_2_and_defer_tag, harness::runs_under_test) {
  const std::string id = "under-wrap-defer-test";
  const HomeWithInstall setup = install_then_home();
  // The command carries no time limit of its own. The pulse interval is an argument to quib and
  // does not bound the run from outside.
  const CliRun run = run_quib(quib_command(setup.home.root())
                                  .env("QUIB_UNDER_WRAPPER", "1")
                                  .env("QMT_TRAMPOLINE_GUARD", "1")
                                  .args({"poll", id, "listen", "--once", "--psyche", "--pulse-interval", "5"}),
                              "failed to run quib poll");
  const std::string_view stderr_text = run.stderr_text();
  const std::string_view stdout_text = run.stdout_text();

  // Both streams are quoted here because a wrong exit code alone does not show which path quib
  // took.
  check_exit_code(run, 2,
                  "exit code must be 2 for HANDOFF_DEFER; stderr='" + support::excerpt(stderr_text) + "' stdout='" +
                      support::excerpt(stdout_text) + "'",
                  quotes_both);
  // The tag includes the id, here "HANDOFF_DEFER:under-wrap-defer-test", so a deferral reported
  // for some other id does not satisfy the check.
  const std::string tag = "HANDOFF_DEFER:" + id;
  check_output_has(run, Streams::stderr_only, {tag},
                   "stderr must contain '" + tag + "'; got: " + support::excerpt(stderr_text), quotes_stderr);
  // This text cannot match inside the tag checked above: there "HANDOFF" is followed by an
  // underscore, here by a colon. Both checks can therefore hold on the same stderr.
  check_output_lacks(
      run, Streams::stderr_only, "HANDOFF:" + id + " target=",
      "stderr must NOT contain stdio-relay 'HANDOFF:" + id + " target='; got: " + support::excerpt(stderr_text),
      quotes_stderr);
}

// The counterpart of the case above: the wrapper variable is still set, but the home has no
// manifest, so the variable alone must not cause a deferral.
HARNESS_CASE(under_wrapper_env_without_handoff_polls_normally, harness::runs_under_test) {
  const std::string id = "under-wrap-no-handoff-test";
  // std::nullopt leaves the manifest out. The sandbox has to stay in scope until quib has ended,
  // since releasing it removes the home.
  const Sandbox sandbox = make_sandbox_home(std::nullopt);
  const CliRun run = run_quib(quib_command(sandbox.root())
                                  .env("QUIB_UNDER_WRAPPER", "1")
                                  .args({"poll", id, "listen", "--once", "--psyche", "--pulse-interval", "2"}),
                              "failed to run quib poll");
  const std::string_view stderr_text = run.stderr_text();
  const std::string_view stdout_text = run.stdout_text();

  check_exit_code(run, 0,
                  "without handoff, poll must exit 0 on PULSE_TRIGGER; stderr='" + support::excerpt(stderr_text) +
                      "' stdout='" + support::excerpt(stdout_text) + "'",
                  quotes_both);
  check_output_has(run, Streams::stdout_only, {"PULSE_TRIGGER"},
                   "stdout must contain PULSE_TRIGGER; got: " + support::excerpt(stdout_text), quotes_stdout);
  // The marker stops at the colon and names no id, so a deferral for whatever id fails the case.
  check_output_lacks(
      run, Streams::stderr_only, "HANDOFF_DEFER:",
      "stderr must NOT contain HANDOFF_DEFER when no handoff is pending; got: " + support::excerpt(stderr_text),
      quotes_stderr);
}

}  // namespace
}  // namespace handoff_integration
