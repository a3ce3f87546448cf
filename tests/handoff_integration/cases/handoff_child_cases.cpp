// quib started as a handoff child: past the duplicate-listener guard, leaving
// an existing inbox alone, and deferring to its parent when yet another
// version is installed.
#include <chrono>
#include <filesystem>
#include <initializer_list>
#include <optional>
#include <source_location>
#include <string>
#include <string_view>

#include "fixtures/home_with_install.hpp"
#include "fixtures/suite_fixtures.hpp"
#include "harness/check.hpp"
#include "harness/registry.hpp"
#include "quib_home/quib_layout.hpp"
#include "support/files.hpp"
#include "support/text.hpp"

namespace handoff_integration {
namespace {

// `quib poll ID listen --once --pulse-interval SECONDS` in the given home.
process::Command poll_command(const Sandbox& home, std::string_view id, std::string_view seconds) {
  process::Command command = quib_command(home.root());
  command.args({"poll", id, "listen", "--once", "--pulse-interval", seconds});
  return command;
}

// Ends the case unless the file a run had to leave alone is still there.
void check_kept(const std::filesystem::path& file, std::string_view message,
                std::source_location where = std::source_location::current()) {
  if (!support::path_exists(file))
    harness::fail(std::string(message) + "\n  no file at " + support::path_text(file), where);
}

// Runs the same poll twice against a seeded listener, first without QUIB_HANDOFF_CHILD and then
// with it. The first run shows that the seeded state does trigger the guard; without that, a
// missing DUPLICATE in the second would prove nothing.
HARNESS_CASE(handoff_child_env_bypasses_duplicate_guard, harness::runs_under_test) {
  const std::string id = "dup-bypass-test";

  // The control run ends (with its context) before the next run starts, so a
  // failure of the next one shows that run alone.
  {
    // No manifest is written, so no installed copy can take over the poll and blur the result.
    const Sandbox control_home = make_sandbox_home(std::nullopt);
    seed_listener(control_home.root(), id);
    const CliRun control = run_quib(poll_command(control_home, id, "2"), "failed to run control quib poll");
    const std::string_view control_stderr = control.stderr_text();
    check_output_has(
        control, Streams::stderr_only, {"DUPLICATE:"},
        "control run must emit DUPLICATE (validates guard works); got: " + support::excerpt(control_stderr),
        quotes_stderr);
    // The second run is judged against this same code, so it has to be pinned down here.
    check_exit_code(control, 1, "control run must exit 1 on DUPLICATE");
  }

  // A fresh home with its own seeded listener keeps anything the control run left behind from
  // affecting this run.
  const Sandbox fix_home = make_sandbox_home(std::nullopt);
  seed_listener(fix_home.root(), id);
  const CliRun fix =
      run_quib(poll_command(fix_home, id, "2").env("QUIB_HANDOFF_CHILD", "1"), "failed to run fix quib poll");
  const std::string_view fix_stderr = fix.stderr_text();
  check_output_lacks(fix, Streams::stderr_only, "DUPLICATE:",
                     "with QUIB_HANDOFF_CHILD=1, DUPLICATE must NOT appear; got: " + support::excerpt(fix_stderr),
                     quotes_stderr);
  // Only the refusal code is ruled out. How the poll ends otherwise is not this case's subject, so
  // any other code passes.
  check_exit_code_not(fix, 1,
                      "with bypass, exit must not be 1 (DUPLICATE); got code=" + std::to_string(fix.code()) +
                          " stderr=" + support::excerpt(fix_stderr),
                      quotes_stderr);
}

// Puts two messages into a live listener's inbox, polls as a handoff child under the same id, and
// requires both files to be there afterwards.
HARNESS_CASE(handoff_child_does_not_wipe_inbox, harness::runs_under_test) {
  const std::string id = "inbox-preserve-test";
  const Sandbox sandbox = make_sandbox_home(std::nullopt);
  // seed_listener returns the listener's directory, from which the inbox path is derived, so the
  // messages land where the poll for this id looks.
  const std::filesystem::path inbox = quib_layout::inbox_dir(seed_listener(sandbox.root(), id));
  support::write_file(inbox / "foo.msg", "hello from foo");
  support::write_file(inbox / "bar.msg", "hello from bar");

  const CliRun run = run_quib(poll_command(sandbox, id, "2").env("QUIB_HANDOFF_CHILD", "1"), "failed to run quib poll");
  const std::string_view stderr_text = run.stderr_text();
  // Checked before the files: a poll refused as a duplicate could leave the inbox alone without
  // ever reaching the step under test.
  check_exit_code_not(
      run, 1, "exit code must not be 1 \xE2\x80\x94 bypass may have failed; stderr: " + support::excerpt(stderr_text),
      quotes_stderr);
  // Only the file's presence is checked, not its text.
  check_kept(inbox / "foo.msg", "inbox/foo.msg must survive handoff child spawn (no --setup in argv)");
  check_kept(inbox / "bar.msg", "inbox/bar.msg must survive handoff child spawn (no --setup in argv)");
}

// Polls as a handoff child in a home whose manifest names another installed copy. The child must
// leave the next handoff to its parent, which it signals by exit code 42 and a HANDOFF_BUBBLE
// line. QMT_TRAMPOLINE_GUARD is set too, so that quib does not trampoline to the copy at startup
// and the poll itself has to notice it.
HARNESS_CASE(handoff_child_defers_via_sentinel_exit_code, harness::runs_under_test) {
  const std::string id = "fix-d-defer-test";
  const HomeWithInstall setup = install_then_home();
  // The seeded listener is live under the polled id, so the run also depends on the child getting
  // past the duplicate guard.
  seed_listener(setup.home.root(), id);

  // This run must not hang: past the limit quib is killed and judged on what it wrote.
  const CliRun run = run_quib(poll_command(setup.home, id, "10")
                                  .env("QUIB_HANDOFF_CHILD", "1")
                                  .env("QMT_TRAMPOLINE_GUARD", "1")
                                  .time_limit(std::chrono::seconds(20)),
                              "failed to run quib poll");
  const std::string_view stderr_text = run.stderr_text();
  const std::string_view stdout_text = run.stdout_text();

  // Code 1 would point to the duplicate guard instead. Both streams go into the message because a
  // run killed at the time limit has only its output to explain it.
  check_exit_code(
      run, 42,
      "Fix D: handoff-child must exit with HANDOFF_DEFER_EXIT_CODE (42), got code=" + std::to_string(run.code()) +
          " stderr=" + support::excerpt(stderr_text) + " stdout=" + support::excerpt(stdout_text),
      quotes_both);
  const std::string tag = "HANDOFF_BUBBLE:" + id;
  check_output_has(run, Streams::stderr_only, {tag},
                   "Fix D: stderr must contain '" + tag + "'; got: " + support::excerpt(stderr_text), quotes_stderr);
  // This marker cannot match the bubble line: "HANDOFF_BUBBLE:" has an underscore where "HANDOFF:"
  // has its colon. Both checks can therefore hold on the same stderr.
  const std::string marker = "HANDOFF:" + id + " target=";
  check_output_lacks(run, Streams::stderr_only, marker,
                     "Fix D: stderr MUST NOT contain stdio-relay '" + marker +
                         "'; that would indicate the handoff-child wrongly spawned its own relay child. Got: " +
                         support::excerpt(stderr_text),
                     quotes_stderr);
}

// The body is empty and the case is registered as ignored, with the reason given as text.
HARNESS_IGNORED_CASE(chain_root_still_uses_stdio_relay,
                     "negative-control: long-running subprocess fixture deferred; positive assertion in "
                     "handoff_child_defers_via_sentinel_exit_code") {}

}  // namespace
}  // namespace handoff_integration
