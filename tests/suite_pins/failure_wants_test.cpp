// A failed case says what it wanted beside what it saw: the exit code, the
// text a stream had to hold or not hold, under the case's own message; and
// the run context under it is the failed run's, not an earlier one's. Each
// row breaks the model quib one way and runs the one case that catches it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "process/run.hpp"

namespace {

using ::testing::HasSubstr;
using ::testing::Not;

struct Row {
  const char* fault;      // QUIB_MODEL_FAULT
  const char* case_name;  // the case that catches it
  const char* message;    // the case's own message, as the report starts it
  const char* wanted;     // the line under it that says what was wanted
  const char* not_shown;  // context that belongs to another run ("" for none)
};

void PrintTo(const Row& row, std::ostream* out) { *out << row.fault; }

class FailureWants : public ::testing::TestWithParam<Row> {};

TEST_P(FailureWants, UnderTheMessage) {
  const Row& row = GetParam();
  process::Command suite{MODEL_SUITE_EXECUTABLE};
  suite.args({"--color", "never", "--exact", row.case_name})
      .env("QUIB_MODEL_FAULT", row.fault)
      .time_limit(std::chrono::seconds{120});
  const process::Finished report = process::run(suite);
  ASSERT_EQ(report.exit_code, 101) << report.stdout_bytes << report.stderr_bytes;
  const std::string& text = report.stdout_bytes;

  const std::size_t message = text.find(std::string("\n") + row.message);
  ASSERT_NE(message, std::string::npos) << text;
  const std::size_t wanted = text.find(row.wanted, message);
  ASSERT_NE(wanted, std::string::npos) << text;
  EXPECT_LT(wanted, text.find("  context: ", message)) << "before the context: " << text;
  if (*row.not_shown != '\0') {
    EXPECT_THAT(text, Not(HasSubstr(row.not_shown)));
  }
}

INSTANTIATE_TEST_SUITE_P(
    ModelFaults, FailureWants,
    ::testing::Values(
        Row{"help_banner_misspelt", "trampoline_guard_breaks_infinite_loop", "expected help banner, got stdout='",
            "\n      stdout or stderr: expected to contain \"Vudedud quib messaging\", got 128 bytes of stdout and 0 "
            "of stderr without it\n",
            ""},
        Row{"no_duplicate_guard", "handoff_child_env_bypasses_duplicate_guard",
            "control run must emit DUPLICATE (validates guard works); got: ",
            "\n      stderr: expected to contain \"DUPLICATE:\", got 0 bytes without it\n", ""},
        // The second run fails: its context alone, never the control run's
        // (which ran without QUIB_HANDOFF_CHILD and ended with exit code 1).
        Row{"child_not_bypassing", "handoff_child_env_bypasses_duplicate_guard",
            "with QUIB_HANDOFF_CHILD=1, DUPLICATE must NOT appear; got: ",
            "\n      stderr: expected not to contain \"DUPLICATE:\", found at byte 0\n",
            "environment removed: QMT_TRAMPOLINE_GUARD QUIB_HANDOFF_CHILD"},
        Row{"duplicate_exit_3", "handoff_child_env_bypasses_duplicate_guard", "control run must exit 1 on DUPLICATE",
            "\n      exit code: expected 1, got 3\n", ""},
        Row{"trampoline_marker_misspelt", "trampoline_forwards_to_new_binary",
            "expected 'HANDOFF: trampoline ->' marker proving exec happened; got stderr='",
            "stderr: expected to contain \"HANDOFF: trampoline ->\", got ", ""},
        Row{"whoami_exit_2", "trampoline_forwards_to_new_binary",
            "exit code 2 unexpected; stderr: ", "\n      exit code: expected 0 or 1, got 2\n", ""},
        Row{"handoff_none_notice", "handoff_none_when_qmt_dorvix_missing",
            "no HANDOFF marker expected with missing qmt@dorvix, got: ",
            "\n      stderr: expected not to contain \"HANDOFF:\", found at byte 0\n", ""},
        Row{"pulse_on_stderr", "under_wrapper_env_without_handoff_polls_normally",
            "stdout must contain PULSE_TRIGGER; got: ",
            "\n      stdout: expected to contain \"PULSE_TRIGGER\", got 0 bytes without it\n", ""},
        Row{"child_wipes_inbox", "handoff_child_does_not_wipe_inbox",
            "inbox/foo.msg must survive handoff child spawn (no --setup in argv)", "\n      no file at ", ""},
        Row{"bubble_on_stdout", "handoff_child_defers_via_sentinel_exit_code",
            "Fix D: stderr must contain 'HANDOFF_BUBBLE:fix-d-defer-test'; got: ",
            "stderr: expected to contain \"HANDOFF_BUBBLE:fix-d-defer-test\", got ", ""}));

}  // namespace
