// Pins on the suite as built: its seventeen case names, in byte order, and
// the ignore reason, so a dropped case file, a renamed case or a mistyped
// reason fails here; and a suite whose quib lies at a path holding a double
// quote and a backslash builds and passes.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "process/run.hpp"
#include "suite_report.hpp"

namespace {

constexpr std::chrono::seconds suite_limit{120};

process::Finished run_suite(const char* suite, std::initializer_list<std::string_view> arguments) {
  process::Command command{suite};
  command.args(arguments).env("QUIB_MODEL_FAULT", "").time_limit(suite_limit);
  return process::run(command);
}

std::string shown(const process::Finished& finished) {
  return "exit code " + (finished.exit_code ? std::to_string(*finished.exit_code) : std::string("none")) +
         "\nstdout:\n" + finished.stdout_bytes + "\nstderr:\n" + finished.stderr_bytes;
}

TEST(SuitePins, ListsTheSeventeenCasesInByteOrder) {
  const process::Finished listed = run_suite(SUITE_EXECUTABLE, {"--list"});
  ASSERT_EQ(listed.exit_code, 0) << shown(listed);
  EXPECT_EQ(listed.stdout_bytes,
            "chain_root_still_uses_stdio_relay: test (ignored)\n"
            "extract_from_missing_plugin: test\n"
            "extract_from_valid_manifest: test\n"
            "handoff_child_defers_via_sentinel_exit_code: test\n"
            "handoff_child_does_not_wipe_inbox: test\n"
            "handoff_child_env_bypasses_duplicate_guard: test\n"
            "handoff_none_when_installpath_has_no_binary: test\n"
            "handoff_none_when_installpath_points_to_same_binary: test\n"
            "handoff_none_when_manifest_malformed_passes_through: test\n"
            "handoff_none_when_manifest_missing_passes_through: test\n"
            "handoff_none_when_qmt_dorvix_missing: test\n"
            "is_same_file_literal_path_equality: test\n"
            "is_same_file_nonexistent_pair_returns_false: test\n"
            "trampoline_forwards_to_new_binary: test\n"
            "trampoline_guard_breaks_infinite_loop: test\n"
            "under_wrapper_env_causes_exit_2_and_defer_tag: test\n"
            "under_wrapper_env_without_handoff_polls_normally: test\n");
}

TEST(SuitePins, ReportsTheIgnoredCaseWithItsExactReason) {
  const process::Finished skipped =
      run_suite(SUITE_EXECUTABLE, {"--format", "json", "--exact", "chain_root_still_uses_stdio_relay"});
  ASSERT_EQ(skipped.exit_code, 0) << shown(skipped);
  const std::vector<suite_report::CaseReport> cases = suite_report::read(skipped.stdout_bytes);
  ASSERT_EQ(cases.size(), 1u) << skipped.stdout_bytes;
  EXPECT_EQ(cases[0].name, "chain_root_still_uses_stdio_relay");
  EXPECT_EQ(cases[0].outcome, "ignored");
  EXPECT_EQ(cases[0].reason,
            "negative-control: long-running subprocess fixture deferred; positive assertion in "
            "handoff_child_defers_via_sentinel_exit_code");

  // Asked for, the ignored case runs alone and passes at once.
  const process::Finished ran = run_suite(SUITE_EXECUTABLE, {"--format", "json", "--ignored"});
  ASSERT_EQ(ran.exit_code, 0) << shown(ran);
  const std::vector<suite_report::CaseReport> only = suite_report::read(ran.stdout_bytes);
  ASSERT_EQ(only.size(), 1u) << ran.stdout_bytes;
  EXPECT_EQ(only[0].name, "chain_root_still_uses_stdio_relay");
  EXPECT_EQ(only[0].outcome, "passed");
}

TEST(SuitePins, PassesWithQuibAtAPathHoldingAQuoteAndABackslash) {
  const process::Finished finished = run_suite(ODD_PATH_SUITE_EXECUTABLE, {"--format", "json"});
  ASSERT_EQ(finished.exit_code, 0) << shown(finished);
  const std::vector<suite_report::CaseReport> cases = suite_report::read(finished.stdout_bytes);
  ASSERT_EQ(cases.size(), 17u) << finished.stdout_bytes;
  for (const suite_report::CaseReport& report : cases) {
    const bool ignored = report.name == "chain_root_still_uses_stdio_relay";
    EXPECT_EQ(report.outcome, ignored ? "ignored" : "passed") << report.name << ": " << report.message.value_or("");
  }
}

}  // namespace
