// quib_home as Windows sees it: native paths in the home variables and the
// manifest, and copies in directories with any letters.
#include <windows.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>

#include "process/run.hpp"
#include "quib_home/plugin_install.hpp"
#include "quib_home/quib_command.hpp"
#include "quib_home/quib_layout.hpp"
#include "support/files.hpp"
#include "support/scratch_directory.hpp"
#include "support/text.hpp"

namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

const fs::path child_program{RUN_CHILD};

fs::path utf8_path(std::string_view text) {
  return fs::path(std::u8string(reinterpret_cast<const char8_t*>(text.data()), text.size()));
}

// The child gets the home in both variables, as the native path text.
TEST(WindowsQuibCommand, SetsHomeAndUserProfileToTheNativePath) {
  const support::ScratchDirectory sandbox{"home ü "};
  process::Command command = handoff_integration::quib_command(child_program, sandbox.path());
  command.args({"env", "HOME", "USERPROFILE", "QMT_HOME"}).time_limit(std::chrono::seconds(60));
  const process::Finished finished = process::run(command);
  const std::string home = support::path_text(sandbox.path());
  EXPECT_THAT(home, HasSubstr("\\"));
  EXPECT_EQ(finished.stdout_bytes, "HOME=" + home + "\nUSERPROFILE=" + home + "\nQMT_HOME=" + home + "\\.qmt\n");
}

TEST(WindowsManifest, DoublesEveryBackslashOfANativePath) {
  const fs::path install = utf8_path("C:\\Users\\a b\\ünï\\qmt");
  EXPECT_EQ(handoff_integration::manifest_json_for(install),
            R"({"version":2,"plugins":{")" + std::string(quib_layout::plugin_key) +
                R"(":[{"installPath":"C:\\Users\\a b\\ünï\\qmt","version":"test-bin-b","scope":"user"}]}})");
}

// A copy keeps its content and runs, from a directory whose name has spaces
// and non-ASCII letters.
TEST(WindowsCopyQuibInto, TheCopyRunsFromAPathWithSpacesAndNonAsciiLetters) {
  const support::ScratchDirectory sandbox;
  const fs::path dir = sandbox.path() / utf8_path("install dir ünï 日本");
  fs::create_directories(dir);
  const fs::path copy = handoff_integration::copy_quib_into(child_program, dir);
  EXPECT_EQ(copy.filename(), child_program.filename());
  EXPECT_EQ(support::read_file(copy), support::read_file(child_program));
  process::Command command(copy);
  command.args({"args", "ok"}).time_limit(std::chrono::seconds(60));
  EXPECT_EQ(process::run(command).stdout_bytes, std::string("ok\0", 3));
}

}  // namespace
