// Writes: a link planted where quib keeps one of its own files or directories
// is refused, and nothing outside the home is touched through it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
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

// A namespace constant, so the lambdas in the case table can use it without a capture.
constexpr const char* id = "planted";

struct PlantedLinkCase {
  const char* name;
  // A plain function pointer, which only lambdas without captures convert to. The path is worked
  // out inside the test because each home is a fresh scratch directory.
  fs::path (*link)(const fs::path& home);  // under the product home, pointing outside it
  // Selects the kind of target, so that the link leads to what quib would expect at that place: a
  // directory or a file.
  bool to_directory;
};

class PlantedLinks : public ::testing::TestWithParam<PlantedLinkCase> {};

TEST_P(PlantedLinks, AreRefusedAndNothingOutsideIsTouched) {
  const PlantedLinkCase& planted = GetParam();
  support::ScratchDirectory home{"quib-cli-"};
  // A second scratch directory puts the target outside the home, where any change to it must have
  // come through the link.
  support::ScratchDirectory outside{"quib-cli-"};
  const fs::path target = outside.path() / "target";
  if (planted.to_directory) {
    fs::create_directories(target);
  } else {
    // The known content shows up both truncation and overwriting; an empty target would hide the
    // first.
    write_home_file(target, "precious");
  }
  const fs::path link = planted.link(home.path());
  // The link has to be in place before quib starts, so that quib meets it while setting up its
  // listener state.
  link_to(link, target);

  const process::Finished run =
      process::run(quib_command(home.path()).args({"poll", id, "listen", "--once", "--pulse-interval", "1"}));

  EXPECT_EQ(exit_code_of(run), 1) << describe(run);
  // The error must name the link itself, not the target it resolves to.
  EXPECT_THAT(run, Stderr(HasSubstr(link.string() + " is a symbolic link")));
  // With a one second pulse, a poll that went on to listen would print PULSE_TRIGGER, so empty
  // output shows that it stopped before that.
  EXPECT_THAT(run, Stdout(""));
  if (planted.to_directory) {
    EXPECT_TRUE(fs::is_empty(target)) << "quib wrote through the link into " << target;
  } else {
    EXPECT_EQ(support::read_file(target), "precious") << "quib wrote through the link";
  }
}

// Each place is planted on its own, with everything else in the home left for quib to make, so a
// failing case points to the one path that was followed. The names become part of the test names
// and must be unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Quib, PlantedLinks,
    ::testing::Values(
        PlantedLinkCase{"quibery", [](const fs::path& home) { return quib_layout::quibery_dir(home); }, true},
        PlantedLinkCase{"listener_directory", [](const fs::path& home) { return quib_layout::listener_dir(home, id); },
                        true},
        PlantedLinkCase{
            "inbox", [](const fs::path& home) { return quib_layout::inbox_dir(quib_layout::listener_dir(home, id)); },
            true},
        PlantedLinkCase{
            "ready_marker",
            [](const fs::path& home) { return quib_layout::ready_marker(quib_layout::listener_dir(home, id)); }, false},
        PlantedLinkCase{
            "listener_record",
            [](const fs::path& home) { return quib_layout::listener_record_file(quib_layout::listener_dir(home, id)); },
            false}),
    [](const ::testing::TestParamInfo<PlantedLinkCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quib_cli_test
