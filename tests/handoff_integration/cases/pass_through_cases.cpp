// quib does its own work and hands off to nothing: the manifest is missing,
// malformed, lacks the plugin, or names no other executable.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "fixtures/cli.hpp"
#include "fixtures/suite_configuration.hpp"
#include "fixtures/files.hpp"
#include "handoff/target.hpp"
#include "harness/check.hpp"
#include "harness/registry.hpp"
#include "fixtures/install.hpp"
#include "fixtures/sandbox_home.hpp"
#include "fixtures/utf8.hpp"

namespace handoff_integration {
namespace {

// Runs `quib list` in the sandbox, requires exit code 0 and gives back the
// decoded standard error for the case's own marker checks.
std::string list_stderr_after_exit_0(const Sandbox& sandbox) {
  const CliRun run = run_quib(quib_command(sandbox.root()).arg("list"), "failed to run quib list");
  std::string stderr_text = run.stderr_text();
  harness::check_eq(run.code(), 0);
  return stderr_text;
}

void check_absent(const std::string& stderr_text, std::string_view marker, std::string_view message) {
  harness::check(!contains(stderr_text, marker), std::string(message) + stderr_text);
}

HARNESS_CASE(handoff_none_when_manifest_missing_passes_through) {
  const Sandbox sandbox = make_sandbox_home(std::nullopt);
  const std::string stderr_text = list_stderr_after_exit_0(sandbox);
  check_absent(stderr_text, "trampoline", "no trampoline output expected with missing manifest, got: ");
  check_absent(stderr_text, "HANDOFF:", "no HANDOFF marker expected with missing manifest, got: ");
  harness::check(contains(stderr_text, "No quibs."), "expected 'No quibs.' in stderr, got: " + stderr_text);
}

HARNESS_CASE(handoff_none_when_manifest_malformed_passes_through) {
  const Sandbox sandbox = make_sandbox_home("NOT JSON");
  const std::string stderr_text = list_stderr_after_exit_0(sandbox);
  check_absent(stderr_text, "trampoline", "malformed manifest must not produce trampoline output, got: ");
  check_absent(stderr_text, "HANDOFF:", "no HANDOFF marker expected with malformed manifest, got: ");
}

HARNESS_CASE(handoff_none_when_qmt_dorvix_missing) {
  const Sandbox sandbox = make_sandbox_home(R"({"version":2,"plugins":{"other@mp":[{"installPath":"/x"}]}})");
  const std::string stderr_text = list_stderr_after_exit_0(sandbox);
  check_absent(stderr_text, "HANDOFF:", "no HANDOFF marker expected with missing qmt@dorvix, got: ");
}

HARNESS_CASE(handoff_none_when_installpath_has_no_binary) {
  const Sandbox sandbox = make_sandbox_home(std::nullopt);
  const std::filesystem::path install_dir = sandbox.root() / "empty_install_dir";
  std::filesystem::create_directories(install_dir);
  write_file(handoff::manifest_path(sandbox.root()), manifest_json_for(install_dir));
  const std::string stderr_text = list_stderr_after_exit_0(sandbox);
  check_absent(stderr_text, "HANDOFF:", "no HANDOFF marker expected when installPath has no quib.exe, got: ");
}

HARNESS_CASE(handoff_none_when_installpath_points_to_same_binary) {
  const Sandbox sandbox = make_sandbox_home(std::nullopt);
  const std::filesystem::path install_dir = executable_path().parent_path();
  if (install_dir.empty()) {
    harness::fail("the executable under test has no parent directory: " + path_text(executable_path()));
  }
  harness::check(handoff_integration::exists(install_dir / "quib.exe"), "expected quib.exe in install_dir for this test");
  write_file(handoff::manifest_path(sandbox.root()), manifest_json_for(install_dir));
  const std::string stderr_text = list_stderr_after_exit_0(sandbox);
  check_absent(stderr_text, "HANDOFF: trampoline ->",
               "HANDOFF marker must not appear when target == current_exe, got: ");
}

}  // namespace
}  // namespace handoff_integration
