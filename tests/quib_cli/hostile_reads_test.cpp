// Files quib reads under the home that are planted or broken: a FIFO, a link
// to an endless device, a file past the input bound, JSON nested without
// end. quib must neither crash, hang nor read without bound, and the
// manifest counts exactly up to the bound.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "home_state.hpp"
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
using ::testing::HasSubstr;
using ::testing::Lt;
using ::testing::Matcher;
using ::testing::Not;
using ::testing::SizeIs;

// 1048576 bytes. The number is written here independently of quib, so the size cases fail if
// quib's own bound moves.
constexpr std::size_t input_bound = std::size_t{1} << 20;

using quib_layout::agent_list_file;
using quib_layout::manifest_file;

// Opening a FIFO for reading normally blocks until someone opens it for writing, and nothing here
// does, so a plain read would hang. The ASSERT leaves only this helper; the calling test would
// carry on.
void make_fifo(const fs::path& file) {
  fs::create_directories(file.parent_path());
  ASSERT_EQ(::mkfifo(file.c_str(), 0644), 0) << file;
}

// nested_array(2) is "[[]]". The depth of 100000 used below gives 200000 bytes, well under
// `input_bound`, so such a file can be refused only for its nesting and not for its size.
std::string nested_array(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// --- Hostile files are refused at once, whatever the command ----------------

struct HostileReadCase {
  const char* name;
  std::function<void(const fs::path& home)> plant;
  std::vector<std::string> arguments;
  int exit_code;
  const char* stdout_text;  // must be contained in stdout
  const char* stderr_text;  // must be contained in stderr ("" for anything)
};

class HostileReads : public ::testing::TestWithParam<HostileReadCase> {};

TEST_P(HostileReads, EndQuicklyWithoutCrashOrHang) {
  const HostileReadCase& hostile = GetParam();
  support::ScratchDirectory home{"quib-cli-"};
  // Has to come before the run, as quib must meet the hostile file at its first read.
  hostile.plant(home.path());
  process::Command command = quib_command(home.path());
  for (const std::string& argument : hostile.arguments) command.arg(argument);
  // Well above a normal run; a blocked read or a huge one passes it.
  command.time_limit(std::chrono::milliseconds(8000));

  const process::Finished run = process::run(command);

  // Hanging and crashing are checked apart from the exit status, so that a failure says which one
  // happened. A parser that recursed once per bracket could run out of stack and would show up as
  // a signal.
  EXPECT_FALSE(run.timed_out) << "quib hung; " << describe(run);
  EXPECT_FALSE(run.signal) << "quib crashed; " << describe(run);
  EXPECT_EQ(exit_code_of(run), hostile.exit_code) << describe(run);
  EXPECT_THAT(run, Stdout(HasSubstr(hostile.stdout_text)));
  EXPECT_THAT(run, Stderr(HasSubstr(hostile.stderr_text)));
  EXPECT_THAT(run, Stderr(SizeIs(Lt(2000u)))) << "warnings must not quote the file";
}

// A listener "deep" with a message waiting, whose record is hostile.
void deep_record(const fs::path& home) {
  seed_waiting_listener(quib_layout::listener_dir(home, "deep"));
  // The nested array takes the place of the pid, so the record is well-formed JSON and only its
  // depth is at fault.
  write_home_file(quib_layout::listener_record_file(quib_layout::listener_dir(home, "deep")),
                  quib_layout::listener_record_text("deep", nested_array(100000)));
}

void fifo_record(const fs::path& home) {
  // Lays the inbox and the marker but no record, which leaves the path free; mkfifo fails on a
  // name that exists.
  seed_waiting_listener(quib_layout::listener_dir(home, "deep"));
  make_fifo(quib_layout::listener_record_file(quib_layout::listener_dir(home, "deep")));
}

const std::vector<std::string> poll_deep = {"poll", "deep", "listen", "--once", "--pulse-interval", "1"};

// The same kind of damage weighs differently by file. A bad listener record makes `list` show the
// entry as stale and lets a poll in with a warning. A bad manifest counts as none, so help and
// `list` go on as usual. A bad agent list leaves whoami without an answer, so it exits with 1. The
// links to /dev/zero show that the file type is judged after following the link, since what they
// lead to is a device.
INSTANTIATE_TEST_SUITE_P(
    Quib, HostileReads,
    ::testing::Values(
        HostileReadCase{"deeply_nested_pid_list", deep_record, {"list"}, 0, "deep stale pid=-\n", ""},
        HostileReadCase{"deeply_nested_pid_poll", deep_record, poll_deep, 0, "MESSAGE: go.msg", "nested more than"},
        HostileReadCase{"fifo_record_list", fifo_record, {"list"}, 0, "deep stale pid=-\n", ""},
        HostileReadCase{"fifo_record_poll", fifo_record, poll_deep, 0, "MESSAGE: go.msg", "is not a regular file"},
        HostileReadCase{"fifo_manifest_help",
                        [](const fs::path& home) { make_fifo(manifest_file(home)); },
                        {"--help"},
                        0,
                        "Vudedud quib messaging",
                        ""},
        HostileReadCase{"fifo_manifest_list",
                        [](const fs::path& home) { make_fifo(manifest_file(home)); },
                        {"list"},
                        0,
                        "",
                        "No quibs."},
        HostileReadCase{"manifest_linked_to_dev_zero",
                        [](const fs::path& home) { link_to(manifest_file(home), "/dev/zero"); },
                        {"list"},
                        0,
                        "",
                        "No quibs."},
        HostileReadCase{"fifo_agent_list",
                        [](const fs::path& home) { make_fifo(agent_list_file(home)); },
                        {"whoami"},
                        1,
                        "",
                        "is not a regular file"},
        HostileReadCase{"agent_list_linked_to_dev_zero",
                        [](const fs::path& home) { link_to(agent_list_file(home), "/dev/zero"); },
                        {"whoami"},
                        1,
                        "",
                        "is not a regular file"},
        HostileReadCase{"agent_list_over_the_bound",
                        [](const fs::path& home) {
                          // The object is complete in its first 17 bytes and JSON allows trailing
                          // spaces, so only the size, 17 bytes over the bound, can be the reason
                          // for refusal.
                          write_home_file(agent_list_file(home),
                                          R"({"last_used":"a"})" + std::string(input_bound, ' '));
                        },
                        {"whoami"},
                        1,
                        "",
                        "is larger than"},
        HostileReadCase{"deeply_nested_agent_list",
                        [](const fs::path& home) {
                          // The wanted "last_used" comes first and is readable. The file must
                          // still be refused as a whole because of the unrelated member after it.
                          write_home_file(agent_list_file(home),
                                          R"({"last_used":"a","x":)" + nested_array(100000) + "}");
                        },
                        {"whoami"},
                        1,
                        "",
                        "nested more than"}),
    [](const ::testing::TestParamInfo<HostileReadCase>& info) { return std::string(info.param.name); });

// --- The manifest is read up to the bound and no further --------------------

// One that is exactly at the bound still forwards, one a byte over is no
// manifest.
struct ManifestSizeCase {
  const char* name;
  std::size_t size;
  bool forwards;
};

class ManifestSizeBound : public ::testing::TestWithParam<ManifestSizeCase> {};

TEST_P(ManifestSizeBound, DecidesWhetherTheManifestCounts) {
  support::ScratchDirectory home{"quib-cli-"};
  support::ScratchDirectory install{"quib-cli-"};
  // The script prints a word that quib's own `list` does not, so stdout shows which of the two
  // ran.
  install_script(install.path(), "echo forwarded");
  std::string manifest = quib_layout::manifest_text(install.path().string());
  // Pads with spaces, which JSON ignores after the object, so both cases carry the same manifest
  // and differ only in length. The size must exceed the length of the text, or resize() would cut
  // it short.
  manifest.resize(GetParam().size, ' ');
  write_home_file(manifest_file(home.path()), manifest);

  const process::Finished run = process::run(quib_command(home.path()).arg("list"));

  // What a forwarded run shows, or its negation when the manifest must not count.
  const auto as_forwarded = [forwards = GetParam().forwards](const Matcher<const std::string&>& matcher) {
    // Both arms of the conditional need one type, so the negation is wrapped in a Matcher
    // explicitly.
    return forwards ? matcher : Matcher<const std::string&>(Not(matcher));
  };
  // Holds either way: without a manifest that counts, quib lists the empty home itself and
  // succeeds too. Only the two streams tell the cases apart.
  EXPECT_EQ(exit_code_of(run), 0) << describe(run);
  EXPECT_THAT(run, Stdout(as_forwarded("forwarded\n")));
  EXPECT_THAT(run, Stderr(as_forwarded(HasSubstr("HANDOFF: trampoline ->"))));
}

// 1048576 and 1048577 bytes lie on either side of the limit, so an off-by-one in the comparison
// fails one of them.
INSTANTIATE_TEST_SUITE_P(Quib, ManifestSizeBound,
                         ::testing::Values(ManifestSizeCase{"at_the_bound", input_bound, true},
                                           ManifestSizeCase{"one_byte_over", input_bound + 1, false}),
                         [](const ::testing::TestParamInfo<ManifestSizeCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace quib_cli_test
