// What a team sees when their quib breaks: the report names the quib under
// test up front, shows each stream once and ends the failure with a
// repro.sh that, run by hand, does what the suite saw; a quib that is gone
// is said to be missing once, before any case.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "process/run.hpp"
#include "support/scratch_directory.hpp"

namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;

constexpr std::chrono::seconds suite_limit{120};

std::string shown(const process::Finished& finished) {
  return "exit code " + (finished.exit_code ? std::to_string(*finished.exit_code) : std::string("none")) +
         "\nstdout:\n" + finished.stdout_bytes + "\nstderr:\n" + finished.stderr_bytes;
}

std::size_t occurrences(std::string_view text, std::string_view part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string_view::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

std::string first_line(const std::string& text) { return text.substr(0, text.find('\n')); }

// The last non-empty line of the failure block: the one before the list of
// failed names.
std::string line_before_failure_list(const std::string& report) {
  const std::size_t list = report.rfind("\nfailures:\n");
  if (list == std::string::npos) return {};
  std::string block = report.substr(0, list);
  while (block.ends_with('\n')) block.pop_back();
  return block.substr(block.rfind('\n') + 1);
}

TEST(FailureRepro, ABrokenQuibIsNamedAndItsFailureReproducedByHand) {
  const support::ScratchDirectory outputs{"failure-repro-test-"};
  process::Command suite{MODEL_SUITE_EXECUTABLE};
  suite.args({"--keep-failed", "--exact", "trampoline_guard_breaks_infinite_loop"})
      .env("QUIB_MODEL_FAULT", "help_refused")  // quib --help exits 1
      .env("TEST_UNDECLARED_OUTPUTS_DIR", outputs.path().native())
      .time_limit(suite_limit);
  const process::Finished report = process::run(suite);
  ASSERT_EQ(report.exit_code, 101) << shown(report);
  const std::string& text = report.stdout_bytes;

  EXPECT_TRUE(first_line(text).starts_with("testing " + std::string(MODEL_QUIB) + " (")) << text;
  EXPECT_THAT(first_line(text), HasSubstr(" bytes, modified ")) << text;
  EXPECT_EQ(occurrences(text, "quib: '--help' is not a command"), 1u) << text;
  EXPECT_THAT(text, HasSubstr("ended: exit code 1"));

  const std::string last = line_before_failure_list(text);
  ASSERT_TRUE(last.starts_with("repro: ")) << text;
  const fs::path script = last.substr(std::string_view("repro: ").size());
  EXPECT_EQ(script.parent_path(), outputs.path()) << "kept under TEST_UNDECLARED_OUTPUTS_DIR: " << text;
  EXPECT_EQ(occurrences(text, "kept: " + outputs.path().native() + "/quib-"), 2u) << "home and install: " << text;

  // Run by hand (with the same fault chosen), the script does what the suite saw.
  process::Command by_hand{script};
  by_hand.env("QUIB_MODEL_FAULT", "help_refused").time_limit(std::chrono::seconds{30});
  const process::Finished replayed = process::run(by_hand);
  EXPECT_EQ(replayed.exit_code, 1) << shown(replayed);
  EXPECT_EQ(replayed.stdout_bytes, "");
  EXPECT_EQ(replayed.stderr_bytes, "quib: '--help' is not a command\n");
}

TEST(FailureRepro, WithoutTheOptionNothingIsKept) {
  const support::ScratchDirectory outputs{"failure-repro-test-"};
  process::Command suite{MODEL_SUITE_EXECUTABLE};
  suite.args({"--exact", "trampoline_guard_breaks_infinite_loop"})
      .env("QUIB_MODEL_FAULT", "help_refused")
      .env("TEST_UNDECLARED_OUTPUTS_DIR", outputs.path().native())
      .time_limit(suite_limit);
  const process::Finished report = process::run(suite);
  ASSERT_EQ(report.exit_code, 101) << shown(report);
  EXPECT_THAT(report.stdout_bytes, Not(HasSubstr("repro: ")));
  EXPECT_THAT(report.stdout_bytes, Not(HasSubstr("kept: ")));
  EXPECT_TRUE(fs::is_empty(outputs.path()));
}

TEST(FailureRepro, AMissingQuibIsSaidOnceBeforeAnyCase) {
  process::Command suite{MISSING_QUIB_SUITE_EXECUTABLE};
  suite.args({"--exact", "handoff_none_when_manifest_missing_passes_through"}).time_limit(suite_limit);
  const process::Finished report = process::run(suite);
  ASSERT_EQ(report.exit_code, 101) << shown(report);
  EXPECT_EQ(first_line(report.stdout_bytes),
            "testing " + std::string(MISSING_QUIB) + ": missing (No such file or directory)")
      << report.stdout_bytes;
  EXPECT_EQ(occurrences(report.stdout_bytes, ": missing ("), 1u) << report.stdout_bytes;
  // The case still fails with its own set-up message.
  EXPECT_THAT(report.stdout_bytes, HasSubstr("failed to run quib list: No such file or directory"));
}

// A case whose own message quotes a stream: the report prints that stream
// once (the run's context gives its length only), and each variable once.
struct QuotedStream {
  const char* fault;   // QUIB_MODEL_FAULT
  const char* name;    // the case it breaks
  const char* stream;  // text only the broken quib's output holds
  const char* shown_as;
};

class FailureReport : public ::testing::TestWithParam<QuotedStream> {};

TEST_P(FailureReport, PrintsEachStreamOnce) {
  process::Command suite{MODEL_SUITE_EXECUTABLE};
  suite.args({"--exact", GetParam().name}).env("QUIB_MODEL_FAULT", GetParam().fault).time_limit(suite_limit);
  const process::Finished report = process::run(suite);
  ASSERT_EQ(report.exit_code, 101) << shown(report);
  const std::string& text = report.stdout_bytes;
  EXPECT_EQ(occurrences(text, GetParam().stream), 1u) << text;
  EXPECT_THAT(text, HasSubstr(GetParam().shown_as));
  for (const char* variable : {"QMT_TRAMPOLINE_GUARD", "QUIB_HANDOFF_CHILD", "QUIB_UNDER_WRAPPER"}) {
    EXPECT_LE(occurrences(text, variable), 1u) << variable << " in: " << text;
  }
}

INSTANTIATE_TEST_SUITE_P(
    QuotedStreams, FailureReport,
    ::testing::Values(QuotedStream{"help_banner_misspelt", "trampoline_guard_breaks_infinite_loop",
                                   "Vudedud quib mesaging", "stdout (128 bytes): quoted in the message"},
                      QuotedStream{"trampoline_marker_misspelt", "trampoline_forwards_to_new_binary",
                                   "HANDOFF: trampoline =>", "stderr ("},
                      QuotedStream{"defer_exit_42", "under_wrapper_env_causes_exit_2_and_defer_tag",
                                   "HANDOFF_DEFER:under-wrap-defer-test", "stderr (36 bytes): quoted in the message"},
                      QuotedStream{"help_refused", "trampoline_guard_breaks_infinite_loop",
                                   "quib: '--help' is not a command",
                                   "stderr (32 bytes): 'quib: '--help' is not a command"}),
    [](const ::testing::TestParamInfo<QuotedStream>& info) { return std::string(info.param.fault); });

}  // namespace
