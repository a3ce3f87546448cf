// quib does its own work and hands off to nothing: the manifest is missing,
// malformed, lacks the plugin, or names no other executable.
#include <filesystem>
#include <optional>
#include <source_location>
#include <string>
#include <string_view>

#include "fixtures/suite_fixtures.hpp"
#include "harness/check.hpp"
#include "harness/registry.hpp"
#include "quib_home/quib_layout.hpp"
#include "support/files.hpp"
#include "support/private_directories.hpp"
#include "support/text.hpp"

namespace handoff_integration {
namespace {

// Runs `quib list` in the sandbox and requires exit code 0; the case checks
// its own markers on the run's standard error.
CliRun list_exiting_0(const Sandbox& sandbox) {
  // The run is returned even though the exit code is checked here, because the callers still
  // search its stderr.
  CliRun run = run_quib(quib_command(sandbox.root()).arg("list"), "failed to run quib list");
  check_exit_code(run, 0);
  return run;
}

// Ends the case with `message` and the run's stderr when stderr holds `marker`.
void check_absent(const CliRun& run, std::string_view marker, std::string_view message,
                  std::source_location where = std::source_location::current()) {
  // The stderr excerpt is appended directly to the message, so callers end theirs with "got: ".
  // Passing `where` on reports a failure at the calling case.
  check_output_lacks(run, Streams::stderr_only, marker, std::string(message) + support::excerpt(run.stderr_text()),
                     quotes_stderr, where);
}

// The home is created without a manifest. Besides the absent markers, "No quibs." must appear,
// which shows that this quib carried out the list command itself.
HARNESS_CASE(handoff_none_when_manifest_missing_passes_through, harness::runs_under_test) {
  const Sandbox sandbox = make_sandbox_home(std::nullopt);
  const CliRun run = list_exiting_0(sandbox);
  const std::string_view stderr_text = run.stderr_text();
  check_absent(run, "trampoline", "no trampoline output expected with missing manifest, got: ");
  check_absent(run, "HANDOFF:", "no HANDOFF marker expected with missing manifest, got: ");
  check_output_has(run, Streams::stderr_only, {"No quibs."},
                   "expected 'No quibs.' in stderr, got: " + support::excerpt(stderr_text), quotes_stderr);
}

// The manifest exists but does not parse as JSON. quib must still exit 0, so a broken manifest may
// not stop ordinary commands.
HARNESS_CASE(handoff_none_when_manifest_malformed_passes_through, harness::runs_under_test) {
  const Sandbox sandbox = make_sandbox_home("NOT JSON");
  const CliRun run = list_exiting_0(sandbox);
  check_absent(run, "trampoline", "malformed manifest must not produce trampoline output, got: ");
  check_absent(run, "HANDOFF:", "no HANDOFF marker expected with malformed manifest, got: ");
}

// The manifest is well formed and names an install path, but for another plugin, so quib has to
// choose by key and not take whatever entry it finds.
HARNESS_CASE(handoff_none_when_qmt_dorvix_missing, harness::runs_under_test) {
  const Sandbox sandbox = make_sandbox_home(R"({"version":2,"plugins":{"other@mp":[{"installPath":"/x"}]}})");
  const CliRun run = list_exiting_0(sandbox);
  check_absent(run, "HANDOFF:", "no HANDOFF marker expected with missing qmt@dorvix, got: ");
}

// The manifest is right and its directory exists, but the directory is empty, so the missing
// executable is the sole reason not to hand off.
HARNESS_CASE(handoff_none_when_installpath_has_no_binary, harness::runs_under_test) {
  // The home starts without a manifest because the install directory lies inside it: its path is
  // known only once the home exists, and write_manifest adds it afterwards.
  const Sandbox sandbox = make_sandbox_home(std::nullopt);
  const std::filesystem::path install_dir = sandbox.root() / "empty_install_dir";
  support::create_private_directories(install_dir);
  write_manifest(sandbox.root(), install_dir);
  const CliRun run = list_exiting_0(sandbox);
  check_absent(run, "HANDOFF:", "no HANDOFF marker expected when installPath has no quib.exe, got: ");
}

// The manifest points at the directory of the executable under test, so the installed copy is the
// running program. Handing off would only start the same file again.
HARNESS_CASE(handoff_none_when_installpath_points_to_same_binary, harness::runs_under_test) {
  const Sandbox sandbox = make_sandbox_home(std::nullopt);
  const std::filesystem::path install_dir = executable_path().parent_path();
  if (install_dir.empty()) {
    harness::fail("the executable under test has no parent directory: " + support::path_text(executable_path()));
  }
  // Without a quib.exe there, the run would pass for the reason of the previous case, a directory
  // with no binary, and the comparison of the two paths would go untested.
  if (!support::path_exists(install_dir / "quib.exe")) {
    harness::fail("expected quib.exe in install_dir for this test\n  no file at " +
                  support::path_text(install_dir / "quib.exe"));
  }
  write_manifest(sandbox.root(), install_dir);
  const CliRun run = list_exiting_0(sandbox);
  // Searches for the longer trampoline marker, where the cases above search for any "HANDOFF:".
  check_absent(run, "HANDOFF: trampoline ->", "HANDOFF marker must not appear when target == current_exe, got: ");
}

}  // namespace
}  // namespace handoff_integration
