// Handoff from poll when the guard keeps quib from forwarding at start: a
// chain root relays to the installed copy as its child; a handoff child or a
// wrapped quib defers instead.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "quib_cli.hpp"
#include "quib_home/plugin_install.hpp"
#include "quib_home/quib_layout.hpp"
#include "quib_home/run_report.hpp"
#include "run_matchers.hpp"

namespace quib_cli_test {
namespace {

using handoff_integration::copy_quib_into;
using handoff_integration::describe;
using handoff_integration::write_manifest;

using ::testing::HasSubstr;

namespace fs = std::filesystem;

constexpr const char* id = "relay-test";

// The guard variable stops quib from forwarding at start, which leaves the handoff to poll itself.
// With --once and a pulse of one second, whichever process ends up listening finishes by itself.
// Tests can still add variables to the returned command.
process::Command guarded_poll(const fs::path& home) {
  process::Command command = quib_command(home);
  command.env("QMT_TRAMPOLINE_GUARD", "1").args({"poll", id, "listen", "--once", "--pulse-interval", "1"});
  return command;
}

TEST(Relay, ChainRootRunsTheInstalledCopyAsItsChild) {
  support::ScratchDirectory home{"quib-cli-"};
  support::ScratchDirectory install{"quib-cli-"};
  // A copy of the same executable, so the child really listens and its pulse can be seen in the
  // root's output.
  const fs::path copy = copy_quib_into(quib_exe(), install.path());
  write_manifest(home.path(), install.path());

  const process::Finished run = process::run(guarded_poll(home.path()));

  EXPECT_EQ(exit_code_of(run), 0) << describe(run);
  EXPECT_THAT(run, Stderr(HasSubstr(std::string("HANDOFF:") + id + " target=" + copy.string())));
  // The exact match also shows that only one of the two processes pulsed: a root that listened as
  // well would add a second line.
  EXPECT_EQ(run.stdout_bytes, "PULSE_TRIGGER\n") << "the child's output comes through; " << describe(run);
  EXPECT_FALSE(fs::exists(quib_layout::ready_marker(quib_layout::listener_dir(home.path(), id)))) << describe(run);
}

// A script standing in for the installed copy, and what the chain root must make of the way it
// ends.
struct ChildEndCase {
  const char* name;
  const char* script;
  int exit_code;    // what the chain root must end with
  bool polls_here;  // the chain root listens itself afterwards
};

class RelayChildEnd : public ::testing::TestWithParam<ChildEndCase> {};

TEST_P(RelayChildEnd, DecidesHowTheChainRootEnds) {
  const ChildEndCase& end = GetParam();
  support::ScratchDirectory home{"quib-cli-"};
  support::ScratchDirectory install{"quib-cli-"};
  quib_cli_test::install_script(install.path(), end.script);
  write_manifest(home.path(), install.path());

  const process::Finished run = process::run(guarded_poll(home.path()));

  EXPECT_EQ(exit_code_of(run), end.exit_code) << describe(run);
  // None of the scripts prints anything, so PULSE_TRIGGER can come only from the root listening
  // itself.
  EXPECT_EQ(run.stdout_bytes.find("PULSE_TRIGGER") != std::string::npos, end.polls_here) << describe(run);
  // The scripts write no state either, so a record exists exactly when the root became the
  // listener.
  EXPECT_EQ(fs::exists(quib_layout::listener_record_file(quib_layout::listener_dir(home.path(), id))), end.polls_here)
      << "listener state made by the chain root; " << describe(run);
}

// An ordinary code such as 7 is passed through. A child killed by TERM, signal 15, gives 128 + 15
// = 143. Code 42 is not passed on: the root listens instead and ends with its own 0.
INSTANTIATE_TEST_SUITE_P(Quib, RelayChildEnd,
                         ::testing::Values(ChildEndCase{"exit_code_passed_on", "exit 7", 7, false},
                                           ChildEndCase{"signal_as_128_plus_number", "kill -TERM $$", 128 + 15, false},
                                           ChildEndCase{"bubble_makes_the_root_poll", "exit 42", 0, true}),
                         [](const ::testing::TestParamInfo<ChildEndCase>& info) {
                           return std::string(info.param.name);
                         });

TEST(Relay, ChildGetsTheSameArgumentsAndTheChildFlag) {
  support::ScratchDirectory home{"quib-cli-"};
  support::ScratchDirectory install{"quib-cli-"};
  // The script prints what it was started with; $* joins the arguments with spaces, so the whole
  // command line is compared as one line.
  quib_cli_test::install_script(install.path(),
                                "echo \"child=$QUIB_HANDOFF_CHILD guard=$QMT_TRAMPOLINE_GUARD args=$*\"");
  write_manifest(home.path(), install.path());

  // The flag is preset to 0, so child=1 in the output shows that the root sets it for the child
  // instead of handing on its own value. It also shows that 0 does not make the root a handoff
  // child.
  const process::Finished run = process::run(guarded_poll(home.path()).env("QUIB_HANDOFF_CHILD", "0"));

  EXPECT_EQ(exit_code_of(run), 0) << describe(run);
  EXPECT_EQ(run.stdout_bytes, std::string("child=1 guard=1 args=poll ") + id + " listen --once --pulse-interval 1\n")
      << describe(run);
}

TEST(Relay, FailedSpawnIsReportedAndPollRunsHere) {
  support::ScratchDirectory home{"quib-cli-"};
  support::ScratchDirectory install{"quib-cli-"};
  const fs::path copy = copy_quib_into(quib_exe(), install.path());
  // Without an execute bit the file is found but cannot be started, which gives the "Permission
  // denied" expected below.
  fs::permissions(copy, fs::perms::owner_read | fs::perms::owner_write);  // not executable
  write_manifest(home.path(), install.path());

  const process::Finished run = process::run(guarded_poll(home.path()));

  EXPECT_EQ(exit_code_of(run), 0) << describe(run);
  EXPECT_THAT(run, Stderr(HasSubstr("trampoline spawn failed: Permission denied")));
  // The root falls back to listening itself, so the failed handoff costs neither the pulse nor the
  // exit code 0.
  EXPECT_EQ(run.stdout_bytes, "PULSE_TRIGGER\n") << describe(run);
}

// Which of the two variables are set, and the exit code and message quib must then end with.
struct DeferCase {
  const char* name;
  bool under_wrapper;
  bool handoff_child;
  int exit_code;
  // The text before the id; tag, id and a newline make up the whole of stderr.
  const char* tag;
};

class Deferral : public ::testing::TestWithParam<DeferCase> {};

TEST_P(Deferral, EndsWithTheTagAndStartsNothing) {
  const DeferCase& defer = GetParam();
  support::ScratchDirectory home{"quib-cli-"};
  support::ScratchDirectory install{"quib-cli-"};
  const fs::path started = install.path() / "started";
  // The script leaves a file beside itself, found through $0, so a start is noticed even if its
  // output were lost.
  quib_cli_test::install_script(install.path(), ": > \"$(dirname \"$0\")/started\"");
  write_manifest(home.path(), install.path());
  process::Command command = guarded_poll(home.path());
  // A variable is set only when its flag is true, so the single cases run without the other one
  // being added here.
  if (defer.under_wrapper) command.env("QUIB_UNDER_WRAPPER", "1");
  if (defer.handoff_child) command.env("QUIB_HANDOFF_CHILD", "1");

  const process::Finished run = process::run(command);

  EXPECT_EQ(exit_code_of(run), defer.exit_code) << describe(run);
  EXPECT_EQ(run.stderr_bytes, std::string(defer.tag) + id + "\n") << describe(run);
  EXPECT_EQ(run.stdout_bytes, "") << describe(run);
  EXPECT_FALSE(fs::exists(started)) << "the installed copy must not be started; " << describe(run);
  // The whole listener directory must be absent: quib has to defer before it makes any state.
  EXPECT_FALSE(fs::exists(quib_layout::listener_dir(home.path(), id))) << "no listener state; " << describe(run);
}

// 42 is the code on which a chain root goes on to poll itself, as the bubble case of RelayChildEnd
// shows, so a deferring child hands the listening back to its root. With both variables set the
// wrapper's code 2 and tag are used.
INSTANTIATE_TEST_SUITE_P(Quib, Deferral,
                         ::testing::Values(DeferCase{"under_wrapper", true, false, 2, "HANDOFF_DEFER:"},
                                           DeferCase{"handoff_child", false, true, 42, "HANDOFF_BUBBLE:"},
                                           DeferCase{"wrapper_wins_over_child", true, true, 2, "HANDOFF_DEFER:"}),
                         [](const ::testing::TestParamInfo<DeferCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quib_cli_test
