// quib poll as a listener: the state it leaves, the events that end its wait,
// and that it never changes a message.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "quib_cli.hpp"
#include "quib_home/plugin_install.hpp"
#include "quib_home/quib_layout.hpp"
#include "quib_home/run_report.hpp"
#include "run_matchers.hpp"
#include "support/files.hpp"

namespace quib_cli_test {
namespace {

using handoff_integration::describe;
using handoff_integration::write_home_file;

using ::testing::HasSubstr;

namespace fs = std::filesystem;

// The options of one run and the "mode" its record must then hold.
struct ModeCase {
  std::vector<std::string> options;
  const char* mode;
};

class PulseWithoutMessages : public ::testing::TestWithParam<ModeCase> {};

// No message is ever written, so the pulse after one second is what ends the --once run. The state
// is inspected after quib has ended: the inbox and the record stay, the ready marker goes.
TEST_P(PulseWithoutMessages, EndsOnceRunAndLeavesARecordButNoReadyMarker) {
  support::ScratchDirectory home{"quib-cli-"};
  process::Command command = quib_command(home.path());
  command.args({"poll", "pulse-test", "listen"});
  for (const std::string& option : GetParam().options) command.arg(option);
  const process::Finished run = process::run(command);

  EXPECT_EQ(exit_code_of(run), 0) << describe(run);
  EXPECT_EQ(run.stdout_bytes, "PULSE_TRIGGER\n") << describe(run);
  const fs::path dir = quib_layout::listener_dir(home.path(), "pulse-test");
  EXPECT_TRUE(fs::is_directory(quib_layout::inbox_dir(dir))) << describe(run);
  EXPECT_FALSE(fs::exists(quib_layout::ready_marker(dir)))
      << "ready must be removed when the listener ends; " << describe(run);

  // parse throws on anything that is not valid JSON, which fails the test before the members are
  // looked at.
  const nlohmann::json record = nlohmann::json::parse(support::read_file(quib_layout::listener_record_file(dir)));
  // value() returns the given default for a missing member, so an absent one fails the comparison
  // with the record printed.
  EXPECT_EQ(record.value("quib_id", ""), "pulse-test") << record.dump();
  EXPECT_EQ(record.value("mode", ""), GetParam().mode) << record.dump();
  EXPECT_EQ(record.value("state", ""), "listener") << record.dump();
  EXPECT_TRUE(record.contains("session_id")) << record.dump();
  // The order matters: the record is const, and operator[] on a const object must not be used with
  // a missing key, so contains() comes first. ASSERT ends the test here because the next line
  // converts the value.
  ASSERT_TRUE(record.contains("pid") && record["pid"].is_number_unsigned()) << record.dump();
  EXPECT_NE(record["pid"].get<unsigned>(), static_cast<unsigned>(::getpid())) << "pid must be quib's own";
  // regex_match has to cover the whole text, so fractions of a second or an offset other than Z
  // would fail.
  EXPECT_TRUE(std::regex_match(record.value("started", ""), std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ)")))
      << record.dump();
  // Only the record and the inbox stay behind: no temporary file of the write.
  std::vector<std::string> left;
  // A directory iterator gives no fixed order, hence the sort before the comparison.
  for (const fs::directory_entry& entry : fs::directory_iterator(dir)) left.push_back(entry.path().filename().string());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"inbox", "info.json"}));
}

// The second case puts --once last and --psyche in between, so the mode must not depend on where
// the options stand.
INSTANTIATE_TEST_SUITE_P(Quib, PulseWithoutMessages,
                         ::testing::Values(ModeCase{{"--once", "--pulse-interval", "1"}, "listen"},
                                           ModeCase{{"--pulse-interval", "1", "--psyche", "--once"}, "psyche"}));

TEST(PollMessages, MessageEndsTheWaitIsAnnouncedAndKeptUnchanged) {
  support::ScratchDirectory home{"quib-cli-"};
  const fs::path inbox = quib_layout::inbox_dir(quib_layout::listener_dir(home.path(), "inbox-test"));
  constexpr char raw_message[] = "hello\0\xff from a sender\n";  // a NUL and a byte that is not UTF-8
  // The length is passed explicitly because a string built from the bare pointer would end at the
  // NUL. sizeof counts the closing terminator, 23 bytes here, so one is taken off to leave the 22
  // of the message.
  const std::string message_bytes(raw_message, sizeof raw_message - 1);
  write_home_file(inbox / "note.msg", message_bytes);
  // Two decoys: a file with another extension, and below it a directory with the right one.
  // Neither may be announced, and both must still be there afterwards.
  write_home_file(inbox / "draft.txt", "not a message");
  fs::create_directories(inbox / "folder.msg");

  // A pulse a day away: only the message can end this run.
  const process::Finished run = process::run(
      quib_command(home.path()).args({"poll", "inbox-test", "listen", "--once", "--pulse-interval", "86400"}));

  EXPECT_EQ(exit_code_of(run), 0) << describe(run);
  EXPECT_EQ(run.stdout_bytes, "MESSAGE: note.msg\n") << describe(run);
  EXPECT_EQ(support::read_file(inbox / "note.msg"), message_bytes) << "the message must be left exactly as it was";
  EXPECT_EQ(support::read_file(inbox / "draft.txt"), "not a message");
  EXPECT_TRUE(fs::is_directory(inbox / "folder.msg"));
}

TEST(PollMessages, SeveralMessagesAreAnnouncedTogetherInNameOrder) {
  support::ScratchDirectory home{"quib-cli-"};
  const fs::path inbox = quib_layout::inbox_dir(quib_layout::listener_dir(home.path(), "many"));
  // Written in reverse, so that announcing by age would give b.msg first and fail.
  write_home_file(inbox / "b.msg", "2");
  write_home_file(inbox / "a.msg", "1");

  const process::Finished run =
      process::run(quib_command(home.path()).args({"poll", "many", "listen", "--once", "--pulse-interval", "86400"}));

  EXPECT_EQ(exit_code_of(run), 0) << describe(run);
  EXPECT_EQ(run.stdout_bytes, "MESSAGE: a.msg\nMESSAGE: b.msg\n") << describe(run);
}

// One command line that must be accepted; the id is a std::string because one case builds it by
// repetition.
struct AcceptedCase {
  const char* name;
  std::string id;
  std::vector<std::string> options;
};

class AcceptedCommandLines : public ::testing::TestWithParam<AcceptedCase> {};

// The limits themselves are valid; a waiting message makes each run end at once.
TEST_P(AcceptedCommandLines, RunAsListener) {
  const AcceptedCase& accepted = GetParam();
  support::ScratchDirectory home{"quib-cli-"};
  // The inbox is made under the id before quib starts, so the run also shows that quib uses the id
  // unchanged as its directory name: under any other name the message would not be found.
  write_home_file(quib_layout::inbox_dir(quib_layout::listener_dir(home.path(), accepted.id)) / "hi.msg", "hi");
  process::Command command = quib_command(home.path());
  command.args({"poll", accepted.id, "listen"});
  for (const std::string& option : accepted.options) command.arg(option);
  const process::Finished run = process::run(command);

  EXPECT_EQ(exit_code_of(run), 0) << describe(run);
  EXPECT_EQ(run.stdout_bytes, "MESSAGE: hi.msg\n") << describe(run);
}

// The id "..." is made of dots only, yet unlike "." and ".." it is an ordinary file name. The
// cases show that an interval is accepted, not how long it lasts, since the message ends each run
// before that matters.
INSTANTIATE_TEST_SUITE_P(
    Quib, AcceptedCommandLines,
    ::testing::Values(AcceptedCase{"id_of_128_bytes", std::string(128, 'q'), {"--once"}},
                      AcceptedCase{"every_allowed_character", "Az09._-", {"--once"}},
                      AcceptedCase{"dots_within_an_id", "...", {"--once"}},
                      AcceptedCase{"longest_interval", "day", {"--once", "--pulse-interval", "86400"}},
                      AcceptedCase{"leading_zeros", "zeros", {"--pulse-interval", "0005", "--once"}},
                      AcceptedCase{"options_in_any_order", "order", {"--psyche", "--pulse-interval", "3", "--once"}}),
    [](const ::testing::TestParamInfo<AcceptedCase>& info) { return std::string(info.param.name); });

struct StopCase {
  // Used after "kill -" in the script and as the test's name, so it is the short form without SIG.
  const char* signal_name;
};

class PollUntilStopped : public ::testing::TestWithParam<StopCase> {};

// Without --once the listener keeps pulsing, announces each message once and
// ends cleanly on a stop signal. A shell drives it: it waits until quib is
// ready, drops a message in, waits through a pulse and stops quib.
TEST_P(PollUntilStopped, KeepsGoingUntilTheSignalThenCleansUp) {
  support::ScratchDirectory home{"quib-cli-"};
  const fs::path dir = quib_layout::listener_dir(home.path(), "keep-going");
  // The shell keeps quib's pid from $! for kill and wait. The loop gives up after 150 tries of 0.1
  // s, about 15 s, so a quib that never gets ready cannot hold it for ever. The 2.5 s pause spans
  // at least one pulse of 1 s. A shell without job control starts background commands with SIGINT
  // ignored, so the INT case passes only if quib sets its own handling of that signal.
  const std::string script =
      "\"$0\" poll keep-going listen --pulse-interval 1 & quib=$!\n"
      "tries=0\n"
      "while [ ! -e \"$1/ready\" ] && [ $tries -lt 150 ]; do sleep 0.1; tries=$((tries+1)); done\n"
      "sleep 0.3; : > \"$1/inbox/late.msg\"\n"
      "sleep 2.5; kill -" +
      std::string(GetParam().signal_name) + " $quib; wait $quib; echo \"exit=$?\"\n";
  process::Command command = quib_command(home.path());
  // Only the program changes; the home and the time limit set by quib_command stay and reach quib
  // through the shell.
  command.program = "/bin/sh";
  // After -c and the script, the next argument becomes $0 and the one after it $1: here the quib
  // executable and the listener directory.
  command.args({"-c", script, quib_cli_test::quib_exe().string(), dir.string()});
  const process::Finished run = process::run(command);

  // This is the shell's own exit code, which comes from the final echo. quib's code is in the
  // printed "exit=" line; a quib killed by TERM would show as 143 there.
  EXPECT_EQ(exit_code_of(run), 0) << describe(run);
  const std::string& out = run.stdout_bytes;
  EXPECT_THAT(run, Stdout(HasSubstr("MESSAGE: late.msg\n")));
  // Equal first and last positions mean a single occurrence. Both would also be equal for a
  // missing text, which the check above rules out.
  EXPECT_EQ(out.find("MESSAGE: late.msg\n"), out.rfind("MESSAGE: late.msg\n"))
      << "a message is announced once; " << describe(run);
  EXPECT_THAT(run, Stdout(HasSubstr("PULSE_TRIGGER\n")));
  EXPECT_THAT(run, Stdout(HasSubstr("exit=0\n"))) << "a stopped listener ends with 0";
  EXPECT_FALSE(fs::exists(quib_layout::ready_marker(dir))) << describe(run);
  // Announcing a message does not consume it, even when the listener runs on afterwards.
  EXPECT_TRUE(fs::exists(quib_layout::inbox_dir(dir) / "late.msg")) << describe(run);
}

INSTANTIATE_TEST_SUITE_P(Quib, PollUntilStopped, ::testing::Values(StopCase{"TERM"}, StopCase{"INT"}),
                         [](const ::testing::TestParamInfo<StopCase>& info) {
                           return std::string(info.param.signal_name);
                         });

TEST(PollListenerState, UnwritableProductHomeIsReportedWithPathAndError) {
  support::ScratchDirectory home{"quib-cli-"};
  // A file where the product home should be: nothing can be made below it.
  write_home_file(quib_layout::product_home(home.path()), "not a directory");

  const process::Finished run =
      process::run(quib_command(home.path()).args({"poll", "blocked", "listen", "--once", "--pulse-interval", "1"}));

  EXPECT_EQ(exit_code_of(run), 1) << describe(run);
  EXPECT_THAT(run, Stderr(HasSubstr(quib_layout::product_home(home.path()).string())));
  // The system's text for ENOTDIR, which creating anything below a regular file gives.
  EXPECT_THAT(run, Stderr(HasSubstr("Not a directory")));
  EXPECT_EQ(run.stdout_bytes, "") << describe(run);
}

}  // namespace
}  // namespace quib_cli_test
