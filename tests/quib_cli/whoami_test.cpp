// quib whoami: the agent id the host recorded as used last.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "quib_cli.hpp"
#include "quib_home/plugin_install.hpp"
#include "quib_home/quib_layout.hpp"
#include "quib_home/run_report.hpp"
#include "run_matchers.hpp"

namespace quib_cli_test {
namespace {

using handoff_integration::describe;
using handoff_integration::write_home_file;

using ::testing::HasSubstr;

namespace fs = std::filesystem;

using quib_layout::agent_list_file;

TEST(Whoami, PrintsTheLastUsedAgentId) {
  support::ScratchDirectory home{"quib-cli-"};
  // Two ids are listed and the recorded one is not the first, so printing simply the first entry
  // would fail here.
  write_home_file(agent_list_file(home.path()), R"({"ids":["agent-1","agent-42"],"last_used":"agent-42"})");

  const process::Finished run = process::run(quib_command(home.path()).arg("whoami"));

  EXPECT_EQ(exit_code_of(run), 0) << describe(run);
  EXPECT_EQ(run.stdout_bytes, "agent-42\n") << describe(run);
  EXPECT_EQ(run.stderr_bytes, "") << describe(run);
}

TEST(Whoami, FallsBackToUserprofileWithoutHome) {
  support::ScratchDirectory home{"quib-cli-"};
  write_home_file(agent_list_file(home.path()), R"({"last_used":"from-profile"})");

  // Only HOME is emptied, so the test relies on quib_command() having pointed USERPROFILE at this
  // same home.
  const process::Finished run = process::run(quib_command(home.path()).env("HOME", "").arg("whoami"));

  EXPECT_EQ(exit_code_of(run), 0) << describe(run);
  EXPECT_EQ(run.stdout_bytes, "from-profile\n") << describe(run);
}

struct NoAgentCase {
  const char* name;
  // An empty string is not the same as absent: it would still write a file, one without content.
  std::optional<std::string> list_text;  // absent: no file
  const char* reason;                    // what stderr must say
};

class WhoamiWithoutAgent : public ::testing::TestWithParam<NoAgentCase> {};

// Stdout has to stay empty on failure, so that a caller capturing the id cannot take an error text
// for one. The reason is matched as a part of stderr, which leaves the rest of the message free to
// change.
TEST_P(WhoamiWithoutAgent, FailsWithTheReason) {
  support::ScratchDirectory home{"quib-cli-"};
  if (GetParam().list_text) write_home_file(agent_list_file(home.path()), *GetParam().list_text);

  const process::Finished run = process::run(quib_command(home.path()).arg("whoami"));

  EXPECT_EQ(exit_code_of(run), 1) << describe(run);
  EXPECT_EQ(run.stdout_bytes, "") << describe(run);
  EXPECT_THAT(run, Stderr(HasSubstr(GetParam().reason)));
}

// The cases fail at successive depths: no file, text that does not parse, the wrong top-level
// type, then a missing, mistyped or empty member. For example, `{"last_used":` breaks off before
// its value and is not JSON, while `["agent-1"]` parses and is refused for being an array. The
// names become part of the test names, so they must be unique and hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Quib, WhoamiWithoutAgent,
    ::testing::Values(NoAgentCase{"no_file", std::nullopt, "does not exist"},
                      NoAgentCase{"not_json", "{\"last_used\":", "is not JSON"},
                      NoAgentCase{"array", "[\"agent-1\"]", "not a JSON object"},
                      NoAgentCase{"member_missing", R"({"ids":["agent-1"]})", "no \"last_used\""},
                      NoAgentCase{"member_not_a_string", R"({"last_used":7})", "not a string"},
                      NoAgentCase{"member_empty", R"({"ids":[],"last_used":""})", "empty \"last_used\""}),
    [](const ::testing::TestParamInfo<NoAgentCase>& info) { return std::string(info.param.name); });

// Emptying both variables also removes the fallback to USERPROFILE, so the message must be about
// the home and not about a missing list file.
TEST(Whoami, WithoutAnyHomeSaysSo) {
  support::ScratchDirectory home{"quib-cli-"};
  const process::Finished run =
      process::run(quib_command(home.path()).env("HOME", "").env("USERPROFILE", "").arg("whoami"));

  EXPECT_EQ(exit_code_of(run), 1) << describe(run);
  EXPECT_THAT(run, Stderr(HasSubstr("no home directory")));
}

}  // namespace
}  // namespace quib_cli_test
