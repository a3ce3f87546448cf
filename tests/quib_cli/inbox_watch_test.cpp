// The inbox under a running listener: a message replaced under a name already
// announced is a new message, and an inbox that goes away ends the listener
// with an error.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "quib_cli.hpp"
#include "quib_home/quib_layout.hpp"
#include "quib_home/run_report.hpp"
#include "run_matchers.hpp"

namespace quib_cli_test {
namespace {

using handoff_integration::describe;

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;

// A running listener, driven by a shell: it waits until quib is ready, runs
// `step` ($1 is the listener directory, `announced N NAME` waits until quib
// has announced NAME N times), waits for quib to end (stopping it after
// `stop_after` seconds if it runs on) and prints quib's output, then its exit
// code. The stopper's sleep outlives the script when quib ends first; it
// holds none of the run's output, so the run ends with the script (and the
// runner ends the sleep) instead of waiting for it.
process::Finished drive_listener(const fs::path& home, const std::string& id, const std::string& options,
                                 const std::string& step, const std::string& stop_after) {
  const fs::path dir = quib_layout::listener_dir(home, id);
  const std::string script =
      "out=\"$2\"\n"
      "announced() { tries=0; while [ \"$(grep -c \"^MESSAGE: $2\\$\" \"$out\")\" -lt \"$1\" ] && [ $tries -lt 200 ]; "
      "do\n"
      "  sleep 0.05; tries=$((tries+1)); done; }\n"
      "\"$0\" poll " +
      id + " listen " + options + " >\"$out\" & quib=$!\n" +
      "tries=0\n"
      "while [ ! -e \"$1/ready\" ] && [ $tries -lt 150 ]; do sleep 0.1; tries=$((tries+1)); done\n" +
      step + "\n( sleep " + stop_after + "; kill $quib ) >/dev/null 2>&1 & stopper=$!\n" +
      "wait $quib; code=$?; kill $stopper 2>/dev/null; wait; cat \"$out\"; echo \"exit=$code\"\n";
  process::Command command = quib_command(home);
  command.program = "/bin/sh";
  command.args({"-c", script, quib_exe().string(), dir.string(), (home / "listener.out").string()});
  return process::run(command);
}

TEST(InboxWatch, AMessageReplacedUnderAnAnnouncedNameIsAnnouncedAgain) {
  support::ScratchDirectory home{"quib-cli-"};
  const process::Finished run =
      drive_listener(home.path(), "renew", "--pulse-interval 86400",
                     "echo one > \"$1/inbox/a.msg\"; announced 1 a.msg\n"
                     "rm \"$1/inbox/a.msg\"; echo two > \"$1/inbox/a.msg\"; announced 2 a.msg",
                     "0.1");
  EXPECT_THAT(run, Stdout(HasSubstr("MESSAGE: a.msg\nMESSAGE: a.msg\nexit=0\n")))
      << "the second a.msg is a new message";
}

struct InboxLossCase {
  const char* name;
  const char* step;  // what happens to the inbox while quib listens
};

class InboxLost : public ::testing::TestWithParam<InboxLossCase> {};

TEST_P(InboxLost, EndsTheListenerWithAnErrorNamingTheInbox) {
  support::ScratchDirectory home{"quib-cli-"};
  const process::Finished run =
      drive_listener(home.path(), "lost", "--once --pulse-interval 10", GetParam().step, "15");
  const fs::path inbox = quib_layout::inbox_dir(quib_layout::listener_dir(home.path(), "lost"));

  EXPECT_THAT(run, Stdout(HasSubstr("exit=1")));
  EXPECT_THAT(run, Stdout(Not(HasSubstr("PULSE_TRIGGER")))) << "no pulse after a failure";
  EXPECT_THAT(run, Stderr(HasSubstr("cannot read the inbox " + inbox.string())));
  EXPECT_FALSE(fs::exists(quib_layout::ready_marker(quib_layout::listener_dir(home.path(), "lost"))))
      << "the marker goes; " << describe(run);
}

INSTANTIATE_TEST_SUITE_P(
    Quib, InboxLost,
    ::testing::Values(InboxLossCase{"removed", "rmdir \"$1/inbox\""},
                      InboxLossCase{"replaced_by_a_file", "rmdir \"$1/inbox\"; : > \"$1/inbox\""},
                      InboxLossCase{"replaced_by_a_link", "rmdir \"$1/inbox\"; ln -s /tmp \"$1/inbox\""}),
    [](const ::testing::TestParamInfo<InboxLossCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quib_cli_test
