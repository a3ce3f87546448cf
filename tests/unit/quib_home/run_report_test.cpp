// The texts that report a run of quib: how it ended, why a case cannot judge
// it, and what it left running.
#include "quib_home/run_report.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "process/command.hpp"
#include "process/run.hpp"

namespace {

using ::testing::HasSubstr;

// How run_quib judges a run that did not simply end: a table of what the
// runner can report, and the message (if any) that ends the case.
struct Unfinished {
  const char* what;
  process::Finished finished;
  // True when the limit is the case's own, so a kill at it is a result the case can judge; false
  // when it is a general bound, where the same kill is a failure.
  bool bounded_by_case;
  // Empty when the run may go on to be judged.
  std::optional<std::string> message;
};

// Starts from a default Finished, so each row spells out only the fields that matter to it. The
// plain function pointer accepts the table's lambdas because they capture nothing.
process::Finished finished_with(void (*set)(process::Finished&)) {
  process::Finished finished;
  set(finished);
  return finished;
}

class UnfinishedRun : public ::testing::TestWithParam<Unfinished> {};

TEST_P(UnfinishedRun, EndsTheCaseOnlyWhenTheCaseCannotJudgeIt) {
  process::Command command("/q/quib.exe");
  // The failure texts quote both of these: the arguments after the program's path, and the limit
  // as "20 s".
  command.args({"poll", "x"}).time_limit(std::chrono::seconds(20));
  // The stream texts are handed over separately from the Finished, whose own stdout_bytes the rows
  // leave alone; the messages must quote these two.
  EXPECT_EQ(handoff_integration::unfinished_run_failure(command, GetParam().finished, GetParam().bounded_by_case, "OUT",
                                                        "ERR"),
            GetParam().message)
      << GetParam().what;
}

// The tail of each failure message in the table below.
const std::string streams = "; stdout='OUT' stderr='ERR'";

INSTANTIATE_TEST_SUITE_P(
    Table, UnfinishedRun,
    ::testing::Values(
        Unfinished{"ended by itself", finished_with([](process::Finished& f) { f.exit_code = 1; }), false,
                   std::nullopt},
        Unfinished{"killed at the case's limit", finished_with([](process::Finished& f) {
                     f.timed_out = true;
                     f.signal = 9;
                   }),
                   true, std::nullopt},
        Unfinished{"killed at the bound", finished_with([](process::Finished& f) {
                     // The same report as in the row above; only bounded_by_case differs, and that
                     // alone turns a judgeable timeout into a failure.
                     f.timed_out = true;
                     f.signal = 9;
                   }),
                   false, "quib did not end within 20 s and was killed: /q/quib.exe poll x" + streams},
        Unfinished{"interrupted", finished_with([](process::Finished& f) {
                     // An interrupted run fails even when the case set the limit, because the run
                     // was cut off before that limit could decide anything.
                     f.interrupted = true;
                     f.signal = 15;
                   }),
                   true, "quib was interrupted before its run ended: /q/quib.exe poll x" + streams},
        Unfinished{"output held open", finished_with([](process::Finished& f) {
                     // Exit code 0 does not rescue the run: quib itself ended, but its output was
                     // still held open at the limit.
                     f.exit_code = 0;
                     f.output_held_open = true;
                   }),
                   true, "quib ended but its output was held open past 20 s: /q/quib.exe poll x" + streams},
        Unfinished{"output held open by named processes", finished_with([](process::Finished& f) {
                     f.exit_code = 0;
                     f.output_held_open = true;
                     // The third field marks a process that holds the output. Two were left
                     // behind, but the message names only the holder, pid 101, and passes over pid
                     // 102.
                     f.left_behind = {{101, "sleep 60", true}, {102, "/q/quib.exe relay", false}};
                     f.left_behind_count = 2;
                   }),
                   true,
                   "quib ended but its output was held open past 20 s: /q/quib.exe poll x; held open by (killed): "
                   "pid 101 (sleep 60)" +
                       streams},
        Unfinished{
            "stdout past the cap", finished_with([](process::Finished& f) {
              // Signal 9 without timed_out: the message must blame the output cap, 64 * 1024 *
              // 1024 = 67108864 bytes, and not the time limit.
              f.signal = 9;
              f.stdout_capped = true;
            }),
            true,
            "quib wrote more than the output cap of 67108864 bytes to stdout and was killed: /q/quib.exe poll x" +
                streams},
        Unfinished{"both streams past the cap", finished_with([](process::Finished& f) {
                     // With both flags set, one message names the two streams together, and exit
                     // code 0 does not hide it.
                     f.exit_code = 0;
                     f.stdout_capped = true;
                     f.stderr_capped = true;
                   }),
                   false,
                   "quib wrote more than the output cap of 67108864 bytes to stdout and stderr and was killed: "
                   "/q/quib.exe poll x" +
                       streams},
        // Left processes that held nothing are a warning, not a failure.
        Unfinished{"left processes", finished_with([](process::Finished& f) {
                     f.exit_code = 0;
                     // The holder mark is left out here, and output_held_open stays unset.
                     f.left_behind = {{101, "sleep 60"}, {102, "/q/quib.exe relay"}};
                     f.left_behind_count = 2;
                   }),
                   false, std::nullopt}));

// One row for the warning about left processes; an empty warning means that there is nothing to
// say.
struct LeftWarning {
  const char* what;
  process::Finished finished;
  std::optional<std::string> warning;
};

class LeftBehindWarning : public ::testing::TestWithParam<LeftWarning> {};

TEST_P(LeftBehindWarning, NamesAFewProcessesEachCutShort) {
  const process::Command command = process::Command("/q/quib.exe").arg("list");
  EXPECT_EQ(handoff_integration::left_behind_warning(command, GetParam().finished), GetParam().warning)
      << GetParam().what;
}

// Builds a report of `count` left processes with pids from 100 up, each with a command line of
// `command_line_bytes` letters.
process::Finished left_many(std::size_t count, std::size_t command_line_bytes) {
  process::Finished finished;
  finished.exit_code = 0;
  // The list stops at max_listed_left_processes while left_behind_count below keeps the full
  // number, so the two may differ and the warning has to take its total from the count.
  for (std::size_t i = 0; i < std::min(count, process::max_listed_left_processes); ++i) {
    finished.left_behind.push_back({static_cast<std::int64_t>(100 + i), std::string(command_line_bytes, 'a')});
  }
  finished.left_behind_count = count;
  return finished;
}

// What a command line of 512 letters becomes in the warning: its first 200 and then dots. The 4
// letters of the row "one" stay whole.
const std::string cut_line = std::string(200, 'a') + "...";

// In the row of 200, five processes are named, pids 100 to 104, and the remaining 200 - 5 = 195
// are only counted. The row "one" also pins the singular "1 process".
INSTANTIATE_TEST_SUITE_P(
    Table, LeftBehindWarning,
    ::testing::Values(
        LeftWarning{"nothing left", finished_with([](process::Finished& f) { f.exit_code = 0; }), std::nullopt},
        LeftWarning{"one", left_many(1, 4),
                    "quib left 1 process running after it ended (killed): /q/quib.exe list; left running: pid 100 "
                    "(aaaa)"},
        LeftWarning{"200 with long command lines", left_many(200, 512),
                    "quib left 200 processes running after it ended (killed): /q/quib.exe list; left running: pid "
                    "100 (" +
                        cut_line + "), pid 101 (" + cut_line + "), pid 102 (" + cut_line + "), pid 103 (" + cut_line +
                        "), pid 104 (" + cut_line + "), and 195 more"},
        LeftWarning{"holders of output held open are the failure's", finished_with([](process::Finished& f) {
                      f.exit_code = 0;
                      // The failure message for output held open already names this process, so a
                      // warning would report it twice.
                      f.output_held_open = true;
                      f.left_behind = {{101, "sleep 60", true}};
                      f.left_behind_count = 1;
                    }),
                    std::nullopt},
        LeftWarning{"holders at the case's own limit are warned of", finished_with([](process::Finished& f) {
                      // Here output_held_open is unset and a kill at the case's own limit gives no
                      // failure message, so the warning is where the holder gets named.
                      f.timed_out = true;
                      f.signal = 9;
                      f.left_behind = {{101, "sleep 60", true}};
                      f.left_behind_count = 1;
                    }),
                    "quib left 1 process running after it ended (killed): /q/quib.exe list; left running: pid 101 "
                    "(sleep 60)"}));

TEST(RunReport, OutcomeNamesTheExitCodeTheSignalOrTheTimeout) {
  EXPECT_EQ(handoff_integration::outcome_text(finished_with([](process::Finished& f) { f.exit_code = -3; })),
            "exit code -3");
  EXPECT_EQ(handoff_integration::outcome_text(finished_with([](process::Finished& f) { f.signal = 11; })),
            "signal SIGSEGV");
  // A timed-out run also carries the signal that killed it; the timeout must win, or the text
  // would read as a plain signal 9.
  EXPECT_EQ(handoff_integration::outcome_text(finished_with([](process::Finished& f) {
              f.signal = 9;
              f.timed_out = true;
            })),
            "timed out (killed)");
}

TEST(RunReport, StreamsInTheContextAreCutToAnExcerpt) {
  // 100 * 1024 = 102400 bytes, far more than the 16 * 1024 = 16384 that the whole context has to
  // stay under.
  const std::string long_stream(std::size_t{100} * 1024, 'x');
  const std::string context = handoff_integration::run_context(
      process::Command("/q/quib.exe"), finished_with([](process::Finished& f) { f.exit_code = 0; }), long_stream, "");
  EXPECT_LT(context.size(), 16u * 1024);
  // The size in the heading is that of the full stream, not of the excerpt, so a reader can tell
  // how much there was.
  EXPECT_THAT(context, HasSubstr("stdout (102400 bytes): 'xxx"));
  EXPECT_THAT(context, HasSubstr(" bytes left out ...]"));
}

}  // namespace
