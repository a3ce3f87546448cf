// An installed copy that another user could have placed or changed is never
// run: quib names it once on stderr and does its own work.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>

#include "quib_cli.hpp"
#include "quib_home/plugin_install.hpp"
#include "quib_home/run_report.hpp"
#include "run_matchers.hpp"

namespace quib_cli_test {
namespace {

using handoff_integration::describe;
using handoff_integration::write_manifest;

using ::testing::HasSubstr;
using ::testing::Not;

namespace fs = std::filesystem;

constexpr const char* planted_script = "echo planted copy ran; exit 7";

struct Placement {
  const char* name;
  // Makes the install directory's quib.exe as the case describes; returns
  // what quib must name, and skips the test when it cannot be made here.
  std::function<fs::path(const fs::path& install)> plant;
  // Parts of the message, in this order; both empty when the copy is trusted.
  const char* reason_start;
  const char* reason;
};

fs::path chmod_dir(const fs::path& install, fs::perms mode) {
  const fs::path target = install_script(install, planted_script);
  fs::permissions(install, mode);
  return target;
}

// A trusted copy (ours, in a directory of ours) in `install`/real, and a
// link to it at `link`.
fs::path link_to_trusted_copy(const fs::path& install, const fs::path& link) {
  const fs::path real = install / "real";
  fs::create_directory(real);
  fs::create_symlink(install_script(real, planted_script), link);
  return link;
}

// Gives a link to another user (uid 65534); false when that takes root we lack.
bool give_away(const fs::path& link) { return ::geteuid() == 0 && ::lchown(link.c_str(), 65534, 65534) == 0; }

const Placement placements[] = {
    {"directory_writable_by_others", [](const fs::path& install) { return chmod_dir(install, fs::perms::all); }, "",
     "is writable by other users"},
    {"directory_writable_by_group",
     [](const fs::path& install) { return chmod_dir(install, fs::perms::owner_all | fs::perms::group_all); }, "",
     "is writable by other users"},
    {"file_writable_by_group",
     [](const fs::path& install) {
       const fs::path target = install_script(install, planted_script);
       fs::permissions(target, fs::perms::owner_all | fs::perms::group_write, fs::perm_options::add);
       return target;
     },
     "", "is writable by other users"},
    {"link_into_a_directory_writable_by_others",
     [](const fs::path& install) {
       const fs::path open_dir = install / "open";
       fs::create_directory(open_dir);
       const fs::path real = install_script(open_dir, planted_script);
       fs::permissions(open_dir, fs::perms::all);
       fs::create_symlink(real, install / "quib.exe");
       return install / "quib.exe";
     },
     "", "is writable by other users"},
    {"file_of_another_user",
     [](const fs::path& install) {
       const fs::path target = install_script(install, planted_script);
       if (::geteuid() != 0 || ::chown(target.c_str(), 65534, 65534) != 0) return fs::path();
       return target;
     },
     "", "belongs to another user (uid 65534)"},
    {"link_of_another_user_in_a_sticky_directory",
     [](const fs::path& install) {
       // Another user's link to a root-owned program, where everyone may add files.
       const fs::path link = link_to_trusted_copy(install, install / "quib.exe");
       fs::permissions(install, fs::perms::all | fs::perms::sticky_bit);
       return give_away(link) ? link : fs::path();
     },
     "the link ", "quib.exe belongs to another user (uid 65534)"},
    {"link_of_another_user_on_the_way",
     [](const fs::path& install) {
       const fs::path hop = link_to_trusted_copy(install, install / "hop");
       fs::create_symlink(hop, install / "quib.exe");
       return give_away(hop) ? install / "quib.exe" : fs::path();
     },
     "the link ", "hop belongs to another user (uid 65534)"},
    {"link_on_the_way_in_a_directory_writable_by_others",
     [](const fs::path& install) {
       const fs::path open_dir = install / "open";
       fs::create_directory(open_dir);
       link_to_trusted_copy(install, open_dir / "hop");
       fs::permissions(open_dir, fs::perms::all);
       fs::create_symlink(open_dir / "hop", install / "quib.exe");
       return install / "quib.exe";
     },
     "its directory ", "open is writable by other users"},
    {"own_link_in_a_sticky_directory",
     [](const fs::path& install) {
       const fs::path link = link_to_trusted_copy(install, install / "quib.exe");
       fs::permissions(install, fs::perms::all | fs::perms::sticky_bit);
       return link;
     },
     "", ""},
    {"sticky_directory_writable_by_others",
     [](const fs::path& install) { return chmod_dir(install, fs::perms::all | fs::perms::sticky_bit); }, "", ""},
};

class UntrustedTarget : public ::testing::TestWithParam<Placement> {};

TEST_P(UntrustedTarget, IsRefusedOnceAndQuibDoesItsOwnWork) {
  support::ScratchDirectory home{"quib-cli-"};
  support::ScratchDirectory install{"quib-cli-"};
  const fs::path target = GetParam().plant(install.path());
  if (target.empty()) GTEST_SKIP() << "giving a file or link to another user (uid 65534) takes root";
  write_manifest(home.path(), install.path());

  const process::Finished run = process::run(quib_command(home.path()).arg("list"));
  // Let the sandbox be removed whatever the case changed.
  fs::permissions(install.path(), fs::perms::owner_all);

  const std::string reason = GetParam().reason;
  if (reason.empty()) {
    EXPECT_EQ(exit_code_of(run), 7) << "a copy in a sticky directory is ours to run; " << describe(run);
    EXPECT_EQ(run.stdout_bytes, "planted copy ran\n") << describe(run);
    return;
  }
  const std::string refusal = "quib: not handing off to " + target.string() + ": ";
  EXPECT_EQ(exit_code_of(run), 0) << describe(run);
  EXPECT_EQ(run.stdout_bytes, "") << "the planted copy must not run; " << describe(run);
  EXPECT_EQ(run.stderr_bytes.rfind(refusal, 0), 0u) << describe(run);
  EXPECT_THAT(run, Stderr(HasSubstr(reason)));
  EXPECT_THAT(run, Stderr(HasSubstr(refusal + GetParam().reason_start)));
  EXPECT_THAT(run, Stderr(Not(HasSubstr("HANDOFF"))));
  EXPECT_TRUE(run.stderr_bytes.ends_with("; running this copy\nNo quibs.\n")) << describe(run);
}

// A poll, which asks about the target again, still names it only once and
// listens itself instead of deferring to the untrusted copy.
TEST(UntrustedTarget, PollUnderAWrapperListensInsteadOfDeferring) {
  support::ScratchDirectory home{"quib-cli-"};
  support::ScratchDirectory install{"quib-cli-"};
  const fs::path target = chmod_dir(install.path(), fs::perms::all);
  write_manifest(home.path(), install.path());

  const process::Finished run =
      process::run(quib_command(home.path())
                       .env("QUIB_UNDER_WRAPPER", "1")
                       .args({"poll", "wrapped", "listen", "--once", "--pulse-interval", "1"}));
  fs::permissions(install.path(), fs::perms::owner_all);

  EXPECT_EQ(exit_code_of(run), 0) << describe(run);
  EXPECT_EQ(run.stdout_bytes, "PULSE_TRIGGER\n") << describe(run);
  const std::string refusal = "quib: not handing off to " + target.string();
  EXPECT_EQ(run.stderr_bytes.find(refusal), run.stderr_bytes.rfind(refusal)) << describe(run);
  EXPECT_THAT(run, Stderr(HasSubstr(refusal)));
  EXPECT_THAT(run, Stderr(Not(HasSubstr("HANDOFF"))));
}

INSTANTIATE_TEST_SUITE_P(Quib, UntrustedTarget, ::testing::ValuesIn(placements),
                         [](const ::testing::TestParamInfo<Placement>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quib_cli_test
