// Start-up handoff: with another copy of quib installed, quib replaces itself
// with that copy before doing anything, unless the guard is set.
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
using handoff_integration::write_home_file;
using handoff_integration::write_manifest;

using ::testing::HasSubstr;
using ::testing::Not;

namespace fs = std::filesystem;

constexpr const char* trampoline_marker = "HANDOFF: trampoline -> ";

TEST(Trampoline, ForwardsToTheInstalledCopyWhichDoesTheWork) {
  support::ScratchDirectory home{"quib-cli-"};
  support::ScratchDirectory install{"quib-cli-"};
  const fs::path copy = copy_quib_into(quib_exe(), install.path());
  write_manifest(home.path(), install.path());
  write_home_file(quib_layout::agent_list_file(home.path()), R"({"last_used":"agent-7"})");

  const process::Finished run = process::run(quib_command(home.path()).arg("whoami"));

  EXPECT_EQ(exit_code_of(run), 0) << describe(run);
  EXPECT_EQ(run.stderr_bytes, trampoline_marker + copy.string() + "\n")
      << "exactly one forward, naming the copy; " << describe(run);
  EXPECT_EQ(run.stdout_bytes, "agent-7\n") << describe(run);
}

// A script stands in for the installed copy and reports how it was started.
TEST(Trampoline, ExecsTheCopyWithTheSameArgumentsAndTheGuardSet) {
  support::ScratchDirectory home{"quib-cli-"};
  support::ScratchDirectory install{"quib-cli-"};
  const fs::path script = quib_cli_test::install_script(
      install.path(),
      "printf 'arg:%s\\n' \"$0\" \"$@\"\n"
      "echo \"guard=$QMT_TRAMPOLINE_GUARD entries=$(env | grep -c '^QMT_TRAMPOLINE_GUARD=')\"\n"
      "exit 5");
  write_manifest(home.path(), install.path());

  // Arguments this quib would refuse are forwarded all the same: the copy
  // may know them. A guard value other than "1" does not count as set.
  const process::Finished run = process::run(
      quib_command(home.path()).env("QMT_TRAMPOLINE_GUARD", "0").args({"new-command", "two words", "*", "$(id)"}));

  EXPECT_EQ(exit_code_of(run), 5) << "the copy's exit code is quib's; " << describe(run);
  EXPECT_EQ(run.stdout_bytes,
            "arg:" + script.string() + "\narg:new-command\narg:two words\narg:*\narg:$(id)\nguard=1 entries=1\n")
      << describe(run);
  EXPECT_EQ(run.stderr_bytes, trampoline_marker + script.string() + "\n") << describe(run);
}

TEST(Trampoline, GuardStopsTheForward) {
  support::ScratchDirectory home{"quib-cli-"};
  support::ScratchDirectory install{"quib-cli-"};
  quib_cli_test::install_script(install.path(), "echo forwarded; exit 9");
  write_manifest(home.path(), install.path());

  const process::Finished run = process::run(quib_command(home.path()).env("QMT_TRAMPOLINE_GUARD", "1").arg("list"));

  EXPECT_EQ(exit_code_of(run), 0) << describe(run);
  EXPECT_EQ(run.stderr_bytes, "No quibs.\n") << describe(run);
  EXPECT_EQ(run.stdout_bytes, "") << describe(run);
}

TEST(Trampoline, FailedExecIsReportedAndTheCommandRunsHere) {
  support::ScratchDirectory home{"quib-cli-"};
  support::ScratchDirectory install{"quib-cli-"};
  const fs::path copy = copy_quib_into(quib_exe(), install.path());
  fs::permissions(copy, fs::perms::owner_read | fs::perms::owner_write);  // not executable
  write_manifest(home.path(), install.path());

  const process::Finished run = process::run(quib_command(home.path()).arg("list"));

  EXPECT_EQ(exit_code_of(run), 0) << describe(run);
  EXPECT_THAT(run, Stderr(HasSubstr(trampoline_marker + copy.string())));
  EXPECT_THAT(run, Stderr(HasSubstr("trampoline exec failed: Permission denied")));
  EXPECT_THAT(run, Stderr(HasSubstr("No quibs.")));
}

// Installs that must not lead to a forward, set up in the install directory.
enum class Install { nothing, directory_named_quib_exe, link_to_running_quib, relative_path };

struct NoForwardCase {
  const char* name;
  Install install;
};

class NoForward : public ::testing::TestWithParam<NoForwardCase> {};

TEST_P(NoForward, CommandRunsHereSilently) {
  support::ScratchDirectory home{"quib-cli-"};
  support::ScratchDirectory install{"quib-cli-"};
  switch (GetParam().install) {
    case Install::nothing: write_manifest(home.path(), install.path()); break;
    case Install::directory_named_quib_exe:
      fs::create_directories(install.path() / "quib.exe");
      write_manifest(home.path(), install.path());
      break;
    case Install::link_to_running_quib:
      fs::create_symlink(quib_cli_test::quib_exe(), install.path() / "quib.exe");
      write_manifest(home.path(), install.path());
      break;
    case Install::relative_path:
      quib_cli_test::install_script(install.path(), "echo forwarded; exit 9");
      write_manifest(home.path(), install.path().relative_path());
      break;
  }

  const process::Finished run = process::run(quib_command(home.path()).arg("list"));

  EXPECT_EQ(exit_code_of(run), 0) << describe(run);
  EXPECT_EQ(run.stderr_bytes, "No quibs.\n") << describe(run);
}

INSTANTIATE_TEST_SUITE_P(
    Quib, NoForward,
    ::testing::Values(NoForwardCase{"install_without_quib_exe", Install::nothing},
                      NoForwardCase{"quib_exe_is_a_directory", Install::directory_named_quib_exe},
                      NoForwardCase{"quib_exe_links_to_running_quib", Install::link_to_running_quib},
                      NoForwardCase{"relative_install_path", Install::relative_path}),
    [](const ::testing::TestParamInfo<NoForwardCase>& info) { return std::string(info.param.name); });

// An install path is only taken when it is absolute: a relative one would
// name whatever lies under the directory quib happens to run in, even an
// executable copy of quib.
struct WorkingDirectoryCase {
  const char* name;
  const char* install_path;  // as written in the manifest
};

class InstallPathAgainstWorkingDirectory : public ::testing::TestWithParam<WorkingDirectoryCase> {};

TEST_P(InstallPathAgainstWorkingDirectory, LeadsToNoHandoff) {
  support::ScratchDirectory home{"quib-cli-"};
  support::ScratchDirectory cwd{"quib-cli-"};
  // A working copy where a relative path would find it, and one for the
  // empty path (the working directory itself).
  fs::create_directories(cwd.path() / "rel" / "install");
  copy_quib_into(quib_exe(), cwd.path() / "rel" / "install");
  copy_quib_into(quib_exe(), cwd.path());
  write_home_file(quib_layout::manifest_file(home.path()), quib_layout::manifest_text(GetParam().install_path));

  const process::Finished run = process::run(quib_command(home.path()).in_directory(cwd.path()).arg("list"));

  EXPECT_EQ(exit_code_of(run), 0) << describe(run);
  EXPECT_THAT(run, Stderr(Not(HasSubstr("HANDOFF:"))));
  EXPECT_EQ(run.stderr_bytes, "No quibs.\n") << describe(run);
}

INSTANTIATE_TEST_SUITE_P(Quib, InstallPathAgainstWorkingDirectory,
                         ::testing::Values(WorkingDirectoryCase{"relative", "rel/install"},
                                           WorkingDirectoryCase{"relative_with_dot", "./rel/install"},
                                           WorkingDirectoryCase{"empty", ""}),
                         [](const ::testing::TestParamInfo<WorkingDirectoryCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace quib_cli_test
