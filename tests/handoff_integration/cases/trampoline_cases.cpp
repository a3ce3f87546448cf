// quib forwards to another installed copy of itself, unless the guard is set.
#include <string>

#include "fixtures/cli.hpp"
#include "harness/check.hpp"
#include "harness/registry.hpp"
#include "fixtures/installed_copy.hpp"
#include "fixtures/utf8.hpp"

namespace handoff_integration {
namespace {

HARNESS_CASE(trampoline_forwards_to_new_binary) {
  const HomeWithInstall setup = home_then_install();
  const CliRun run = run_quib(quib_command(setup.home.root()).arg("whoami"), "failed to run quib whoami");
  const std::string stderr_text = run.stderr_text();
  const std::string stdout_text = run.stdout_text();

  harness::check(contains(stderr_text, "HANDOFF: trampoline ->"),
                 "expected 'HANDOFF: trampoline ->' marker proving exec happened; got stderr='" + stderr_text +
                     "' stdout='" + stdout_text + "'");
  const std::string copy_name = path_text(setup.installed_copy.filename());
  const std::string copy_dir = path_text(setup.installed_copy.parent_path());
  harness::check(contains(stderr_text, copy_name) || contains(stderr_text, copy_dir),
                 "HANDOFF marker should reference binary_b's path; got stderr='" + stderr_text + "'");
  harness::check(!contains(stderr_text, "trampoline exec failed"), "trampoline should succeed, stderr: " + stderr_text);
  harness::check(!contains(stderr_text, "trampoline spawn failed"), "trampoline should succeed, stderr: " + stderr_text);
  harness::check(run.code() == 0 || run.code() == 1, "exit code " + std::to_string(run.code()) +
                                                         " unexpected; stderr: " + stderr_text +
                                                         "; stdout: " + stdout_text);
}

HARNESS_CASE(trampoline_guard_breaks_infinite_loop) {
  const HomeWithInstall setup = home_then_install();
  const CliRun run = run_quib(quib_command(setup.home.root()).env("QMT_TRAMPOLINE_GUARD", "1").arg("--help"),
                              "failed to run quib --help");
  const std::string stderr_text = run.stderr_text();
  const std::string stdout_text = run.stdout_text();
  const std::string combined = stdout_text + "\n" + stderr_text;

  harness::check_eq(run.code(), 0);
  harness::check(contains(combined, "Vudedud quib messaging"),
                 "expected help banner, got stdout='" + stdout_text + "' stderr='" + stderr_text + "'");
  harness::check(!contains(stderr_text, "HANDOFF: trampoline ->"),
                 "HANDOFF marker must not appear when guard is set, got stderr: " + stderr_text);
  harness::check(!contains(stderr_text, "trampoline"), "trampoline should be guarded, got stderr: " + stderr_text);
}

}  // namespace
}  // namespace handoff_integration
