// A recycled pid is not the listener: a record counts as live only while the
// process it names runs with the start time it recorded.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>

#include "home_state.hpp"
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

namespace fs = std::filesystem;
using ::testing::HasSubstr;

// The start time /proc gives for a process (field 22 of its stat line).
unsigned long long start_time_of(pid_t pid) {
  // The stat line has the form "pid (command) state ...", with the fields separated by single
  // spaces.
  const std::string stat = support::read_file("/proc/" + std::to_string(pid) + "/stat");
  // The command name may itself hold spaces and parentheses, so fields are counted from the last
  // ')'. Skipping two characters, the parenthesis and the space, leaves field 3 at the front.
  std::string rest = stat.substr(stat.rfind(')') + 2);
  // Each round drops one field: 19 rounds remove fields 3 to 21 and leave field 22 first.
  for (int field = 3; field < 22; ++field) rest = rest.substr(rest.find(' ') + 1);
  return std::stoull(rest.substr(0, rest.find(' ')));
}

// One record and how both commands must judge it: list through the word live or stale, poll by
// refusing to start or by listening.
struct PidReuseCase {
  const char* name;
  // A function, so that /proc is read when the test runs and not when the suite is registered. The
  // text goes into the record as it is, for example 1234,"pid_start":5678.
  std::function<std::string()> pid_members;  // the record's "pid" and what follows it
  bool live;
  const char* warning;  // poll's warning about the record, if any
};

class PidReuse : public ::testing::TestWithParam<PidReuseCase> {};

TEST_P(PidReuse, CountsOnlyTheProcessThatStartedThen) {
  const PidReuseCase& reuse = GetParam();
  support::ScratchDirectory home{"quib-cli-"};
  const std::string id = "reuse";
  const fs::path dir = quib_layout::listener_dir(home.path(), id);
  // This must come before the record is written below, which sets the pid members that the case is
  // about.
  seed_waiting_listener(dir);
  const std::string members = reuse.pid_members();
  write_home_file(quib_layout::listener_record_file(dir), quib_layout::listener_record_text(id, members));
  // The pid ends at the first comma. Without one, find returns npos and substr takes the whole
  // text, as in the case without a start time.
  const std::string pid = members.substr(0, members.find(','));

  const process::Finished list = process::run(quib_command(home.path()).arg("list"));
  EXPECT_EQ(exit_code_of(list), 0) << describe(list);
  // A record that draws a warning is listed with pid=-, even though its pid member is a proper
  // number.
  EXPECT_THAT(list, Stdout(id + (reuse.live ? " live" : " stale") + " pid=" + (reuse.warning ? "-" : pid) + "\n"));

  // No pulse interval is given: a poll that is let in ends because of the waiting go.msg.
  const process::Finished poll = process::run(quib_command(home.path()).args({"poll", id, "listen", "--once"}));
  // A live record makes poll refuse with 1, while a stale one does not stop it from listening
  // under the same id.
  if (reuse.live) {
    EXPECT_EQ(exit_code_of(poll), 1) << describe(poll);
    EXPECT_THAT(poll, Stderr(HasSubstr("DUPLICATE:")));
  } else {
    EXPECT_EQ(exit_code_of(poll), 0) << describe(poll);
    EXPECT_THAT(poll, Stdout("MESSAGE: go.msg\n"));
  }
  if (reuse.warning) {
    EXPECT_THAT(poll, Stderr(HasSubstr(reuse.warning)));
  }
}

// Offset 0 describes this very process; offset 1 keeps the running pid but names a start one unit
// later, as a recycled pid would.
std::string own(long long start_offset) {
  return std::to_string(::getpid()) + R"(,"pid_start":)" + std::to_string(start_time_of(::getpid()) + start_offset);
}

// Both wrong-start cases miss by only 1, so the comparison must be exact. Without a start time the
// running pid alone decides, and the record is live. A start time given as text is not treated as
// absent: it makes the record stale and the warning names the member.
INSTANTIATE_TEST_SUITE_P(
    Quib, PidReuse,
    ::testing::Values(PidReuseCase{"pid_1_started_at_another_time",
                                   [] { return "1,\"pid_start\":" + std::to_string(start_time_of(1) + 1); }, false,
                                   nullptr},
                      PidReuseCase{"same_process", [] { return own(0); }, true, nullptr},
                      PidReuseCase{"same_id_other_start", [] { return own(1); }, false, nullptr},
                      PidReuseCase{"without_start_time", [] { return std::to_string(::getpid()); }, true, nullptr},
                      PidReuseCase{"start_time_as_text",
                                   [] { return std::to_string(::getpid()) + R"(,"pid_start":"0")"; }, false,
                                   "\"pid_start\""}),
    [](const ::testing::TestParamInfo<PidReuseCase>& info) { return std::string(info.param.name); });

TEST(PidReuse, ListenerRecordsItsOwnStartTime) {
  support::ScratchDirectory home{"quib-cli-"};
  const process::Finished run =
      process::run(quib_command(home.path()).args({"poll", "timed", "listen", "--once", "--pulse-interval", "1"}));
  // Fatal on failure, because the record read next means something only after a run that listened.
  ASSERT_EQ(exit_code_of(run), 0) << describe(run);
  const std::string record =
      support::read_file(quib_layout::listener_record_file(quib_layout::listener_dir(home.path(), "timed")));
  // Only the member's presence is checked: quib has ended by now, so its start time can no longer
  // be looked up in /proc.
  EXPECT_THAT(record, HasSubstr(R"(,"pid_start":)"));
}

}  // namespace
}  // namespace quib_cli_test
