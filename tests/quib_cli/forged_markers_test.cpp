// Output: nothing quib reads from outside (an install path, the product home,
// an agent id) can start a line of its own, such as a forged handoff marker.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "quib_cli.hpp"
#include "quib_home/plugin_install.hpp"
#include "quib_home/quib_layout.hpp"
#include "quib_home/run_report.hpp"
#include "run_matchers.hpp"

namespace quib_cli_test {
namespace {

using handoff_integration::describe;
using handoff_integration::write_home_file;

namespace fs = std::filesystem;
using quib_layout::agent_list_file;
using quib_layout::manifest_file;
using ::testing::AnyOf;
using ::testing::HasSubstr;

// The leading line break would put the marker at the start of a line and the trailing one would
// end that line. Both are legal in a file name.
constexpr const char* forged = "\nHANDOFF_DEFER:forged\n";

// Tests the prefix at offset 0 and after each line break. For "ok\nHANDOFF_DEFER:x" offset 0
// fails, the break is found at 2, and the comparison at 3 succeeds. After a final line break
// `start` equals the size, which compare() still accepts; anything larger would throw.
bool has_line_starting_with(const std::string& text, std::string_view prefix) {
  std::size_t start = 0;
  while (start <= text.size()) {
    if (text.compare(start, prefix.size(), prefix) == 0) return true;
    const std::size_t end = text.find('\n', start);
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return false;
}

// The command is built by a function because the paths it needs exist only once the test has made
// its directories.
struct ForgeryCase {
  const char* name;
  // Lays out the home and returns the command to run in it.
  std::function<process::Command(const fs::path& home, const fs::path& scratch)> prepare;
};

class ForgedMarkers : public ::testing::TestWithParam<ForgeryCase> {};

// `scratch` is separate from the home, so an install or a blocked path can lie outside it. The
// exit status is not checked, since only the form of the output matters here.
TEST_P(ForgedMarkers, ControlCharactersAreEscaped) {
  support::ScratchDirectory home{"quib-cli-"};
  support::ScratchDirectory scratch{"quib-cli-"};
  const process::Finished run = process::run(GetParam().prepare(home.path(), scratch.path()));

  EXPECT_FALSE(has_line_starting_with(run.stderr_bytes, "HANDOFF_DEFER:")) << describe(run);
  EXPECT_FALSE(has_line_starting_with(run.stdout_bytes, "HANDOFF_DEFER:")) << describe(run);
  // Here \\n is a backslash and an n, two visible characters. This check keeps the two before it
  // honest: a run that never printed the text at all would pass them.
  const auto escaped = HasSubstr("\\nHANDOFF_DEFER:forged\\n");
  EXPECT_THAT(run, AnyOf(Stdout(escaped), Stderr(escaped))) << "the text is shown escaped";
}

INSTANTIATE_TEST_SUITE_P(
    Quib, ForgedMarkers,
    ::testing::Values(
        ForgeryCase{"install_path_in_the_trampoline_line",
                    [](const fs::path& home, const fs::path& scratch) {
                      // The same path is spelled twice. `forged` puts real line breaks in the name
                      // on disk, while the raw string in the manifest holds backslash-n, which the
                      // JSON reader decodes. If the two differed, the manifest would name an
                      // install that does not exist.
                      const fs::path install = scratch / (std::string("x") + forged);
                      install_script(install, "exit 0");
                      // JSON-escaped line breaks decode to real ones.
                      write_home_file(manifest_file(home),
                                      quib_layout::manifest_text(scratch.string() + R"(/x\nHANDOFF_DEFER:forged\n)"));
                      return quib_command(home).arg("whoami");
                    }},
        ForgeryCase{"install_path_in_the_relay_line",
                    [](const fs::path& home, const fs::path& scratch) {
                      install_script(scratch / (std::string("x") + forged), "exit 0");
                      write_home_file(manifest_file(home),
                                      quib_layout::manifest_text(scratch.string() + R"(/x\nHANDOFF_DEFER:forged\n)"));
                      process::Command command = quib_command(home);
                      // The guard variable is what sets this case apart, along with the poll: the
                      // install path is now expected in the relay line instead of the trampoline
                      // line.
                      command.env("QMT_TRAMPOLINE_GUARD", "1").args({"poll", "relayed", "listen", "--once"});
                      return command;
                    }},
        ForgeryCase{"product_home_in_an_error",
                    [](const fs::path& home, const fs::path& scratch) {
                      // A regular file at this path means no directory can be made there or below
                      // it, so the poll has to fail with an error that quotes the path, line
                      // breaks included.
                      const fs::path blocked = scratch / (std::string("qmt") + forged);
                      write_home_file(blocked, "a file where the product home should be");
                      process::Command command = quib_command(home);
                      command.env("QMT_HOME", blocked.string()).args({"poll", "p", "listen", "--once"});
                      return command;
                    }},
        ForgeryCase{"agent_id_printed_by_whoami",
                    [](const fs::path& home, const fs::path&) {
                      // The raw string keeps the escapes for the JSON reader, so the id holds real
                      // line breaks by the time whoami prints it.
                      write_home_file(agent_list_file(home), R"({"last_used":"me\nHANDOFF_DEFER:forged\n"})");
                      return quib_command(home).arg("whoami");
                    }}),
    [](const ::testing::TestParamInfo<ForgeryCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quib_cli_test
