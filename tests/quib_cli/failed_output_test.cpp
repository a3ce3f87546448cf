// Output that cannot be written: quib says so and fails, never reporting a
// message as delivered that went nowhere.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "quib_cli.hpp"
#include "quib_home/listener.hpp"
#include "quib_home/plugin_install.hpp"
#include "quib_home/quib_layout.hpp"
#include "quib_home/run_report.hpp"
#include "run_matchers.hpp"

namespace quib_cli_test {
namespace {

using handoff_integration::describe;
using handoff_integration::seed_listener;
using handoff_integration::write_home_file;

using ::testing::HasSubstr;

namespace fs = std::filesystem;

// `command` run by a shell with its standard output on /dev/full.
process::Command with_stdout_full(const process::Command& command) {
  process::Command shell("/bin/sh");
  // After `-c` and the script, sh takes the next argument as $0 and the rest as "$@". So quib's
  // path becomes $0 and {"poll", "x"} becomes "$@", with the quotes keeping empty or spaced
  // arguments whole. `exec` replaces the shell, so the exit status is quib's own.
  shell.args({"-c", "exec \"$0\" \"$@\" >/dev/full"});
  shell.arg(command.program.string());
  for (const std::string& argument : command.arguments) shell.arg(argument);
  // The shell is a new Command, so environment changes made on `command` would be lost unless
  // copied over.
  shell.added_environment = command.added_environment;
  shell.removed_environment = command.removed_environment;
  shell.time_limit(std::chrono::milliseconds(20000));
  return shell;
}

struct FullOutputCase {
  const char* name;
  std::vector<std::string> arguments;
};

class FullOutput : public ::testing::TestWithParam<FullOutputCase> {};

TEST_P(FullOutput, EndsWithAMessageAndExit1) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "this system has no /dev/full";
  support::ScratchDirectory home{"quib-cli-"};
  // Gives the commands something to print. Without the listener "other", `list` would have no
  // entry to write to the full device.
  write_home_file(quib_layout::agent_list_file(home.path()), R"({"last_used":"agent-7"})");
  seed_listener(home.path(), "other", reaped_process_id());
  const fs::path inbox = quib_layout::inbox_dir(quib_layout::listener_dir(home.path(), "full-test"));
  write_home_file(inbox / "note.msg", "hello");

  process::Command command = quib_command(home.path());
  for (const std::string& argument : GetParam().arguments) command.arg(argument);
  const process::Finished run = process::run(with_stdout_full(command));

  EXPECT_EQ(exit_code_of(run), 1) << describe(run);
  EXPECT_THAT(run, Stderr(HasSubstr("cannot write to standard output: No space left on device")));
  // First and last position agree only when the text occurs once. They would also agree if it were
  // absent, which the check before this one rules out.
  EXPECT_EQ(run.stderr_bytes.find("cannot write to standard output"),
            run.stderr_bytes.rfind("cannot write to standard output"))
      << "said once; " << describe(run);
}

// The two polls fail on different writes. The first has a message waiting and a day-long interval,
// far beyond the 20 second limit, so no pulse can interfere. The second uses an id with an empty
// inbox and a one second interval, so the pulse is what cannot be written.
INSTANTIATE_TEST_SUITE_P(
    Quib, FullOutput,
    ::testing::Values(
        FullOutputCase{"help", {"--help"}}, FullOutputCase{"no_arguments", {}}, FullOutputCase{"whoami", {"whoami"}},
        FullOutputCase{"list", {"list"}},
        FullOutputCase{"poll_with_a_message", {"poll", "full-test", "listen", "--once", "--pulse-interval", "86400"}},
        FullOutputCase{"poll_pulse", {"poll", "pulse-test", "listen", "--once", "--pulse-interval", "1"}}),
    [](const ::testing::TestParamInfo<FullOutputCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quib_cli_test
