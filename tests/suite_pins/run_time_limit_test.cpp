// --timeout and HANDOFF_TIMEOUT bound a run that sets no limit of its own;
// a bad value is a usage error. The model's poll here never ends.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "process/run.hpp"

namespace {

using ::testing::HasSubstr;

// Runs the one case that polls, with a fault under which the poll never ends, so just the suite's
// own bound can stop quib. The 60 s limit here covers the whole suite process and must stay well
// above the bounds of 1 to 3 s in the rows, or the suite would be stopped before it could report.
process::Finished run_hanging_poll(std::initializer_list<std::string_view> arguments, std::string_view variable) {
  process::Command suite{MODEL_SUITE_EXECUTABLE};
  suite.args({"--color", "never", "--exact", "under_wrapper_env_without_handoff_polls_normally"})
      .args(arguments)
      .env("QUIB_MODEL_FAULT", "poll_ignores_once")
      .time_limit(std::chrono::seconds{60});
  // An empty view means the variable is removed rather than set to nothing, so a HANDOFF_TIMEOUT
  // from the calling environment cannot decide the result.
  if (variable.empty()) {
    suite.unset("HANDOFF_TIMEOUT");
  } else {
    suite.env("HANDOFF_TIMEOUT", variable);
  }
  return process::run(suite);
}

TEST(RunTimeLimit, TheOptionOrTheVariableSetsTheBound) {
  struct Row {
    std::initializer_list<std::string_view> arguments;
    std::string_view variable;
    std::string bound;
  };
  // The third row gives both, 1 by option and 3 by variable, and wants "1 s": the option wins. It
  // also covers the spelling with an equals sign.
  const Row rows[] = {{{"--timeout", "1"}, "", "1 s"}, {{}, "2", "2 s"}, {{"--timeout=1"}, "3", "1 s"}};
  for (const Row& row : rows) {
    const process::Finished report = run_hanging_poll(row.arguments, row.variable);
    EXPECT_EQ(report.exit_code, 101) << report.stdout_bytes << report.stderr_bytes;
    EXPECT_THAT(report.stdout_bytes, HasSubstr("quib did not end within " + row.bound + " and was killed: "));
  }
}

TEST(RunTimeLimit, ABadValueIsAUsageError) {
  // Zero lies just under the accepted range; exit code 2 tells a refused value from a failed case,
  // which gives 101.
  const process::Finished option = run_hanging_poll({"--timeout", "0"}, "");
  EXPECT_EQ(option.exit_code, 2);
  EXPECT_THAT(option.stderr_bytes, HasSubstr("--timeout expects a whole number of seconds from 1 to 86400, got '0'"));
  const process::Finished variable = run_hanging_poll({}, "soon");
  EXPECT_EQ(variable.exit_code, 2);
  EXPECT_THAT(variable.stderr_bytes, HasSubstr("HANDOFF_TIMEOUT expects a whole number of seconds"));
}

}  // namespace
