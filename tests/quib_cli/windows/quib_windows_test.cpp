// quib on Windows: the texts and exit codes it has on Linux, and what stands
// in for exec, flock, /proc and POSIX links there.
#include <windows.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <thread>

#include "background_run.hpp"
#include "quib_home/plugin_install.hpp"
#include "quib_home/quib_layout.hpp"
#include "quib_run.hpp"
#include "support/files.hpp"
#include "support/scratch_directory.hpp"
#include "support/text.hpp"

namespace quib_windows_test {
namespace {

using handoff_integration::write_home_file;
using handoff_integration::write_manifest;

using ::testing::AllOf;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// Windows exit codes are 32-bit unsigned; the runner gives the same bits.
std::int32_t code(std::uint32_t windows_exit_code) { return static_cast<std::int32_t>(windows_exit_code); }

// Waits up to thirty seconds for `condition`.
template <typename Condition>
bool eventually(Condition condition) {
  for (int round = 0; round < 300; ++round) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return condition();
}

TEST(QuibOnWindows, HelpIsTheSameBytesAsOnLinux) {
  const support::ScratchDirectory home{"quib-win-"};
  const process::Finished help = process::run(quib_command(home.path()).arg("--help"));
  EXPECT_EQ(help.exit_code, 0) << context(help);
  // No "\r\n": the streams pass bytes unchanged.
  EXPECT_EQ(help.stdout_bytes,
            "quib - Vudedud quib messaging\n\nusage:\n"
            "  quib --help | -h | help   show this help\n"
            "  quib list                 list listeners and whether each is live\n"
            "  quib whoami               print the agent id used last\n"
            "  quib poll ID listen [--once] [--psyche] [--pulse-interval SECONDS]\n"
            "                            listen for messages in ID's inbox; without a message,\n"
            "                            print PULSE_TRIGGER every SECONDS (1 to 86400, default 30)\n");
  const process::Finished bad = process::run(quib_command(home.path()).args({"list", "extra"}));
  EXPECT_EQ(bad.exit_code, 64) << context(bad);
  EXPECT_THAT(bad.stderr_bytes, StartsWith("quib: list takes no arguments, got 'extra'\nusage:\n"))
      << context(bad, Shown::stderr_stream);
}

TEST(QuibOnWindows, NonAsciiArgumentsAndHomeArriveIntact) {
  const support::ScratchDirectory base{"quib-win-"};
  const std::filesystem::path home = base.path() / std::filesystem::path(u8"h\u00F4me with spaces");
  write_home_file(quib_layout::agent_list_file(home), "{\"last_used\":\"agent caf\xC3\xA9\"}");
  const process::Finished whoami = process::run(quib_command(home).arg("whoami"));
  EXPECT_EQ(whoami.exit_code, 0) << context(whoami);
  EXPECT_EQ(whoami.stdout_bytes, "agent caf\xC3\xA9\n") << context(whoami, Shown::stdout_stream);
  const process::Finished bad = process::run(quib_command(home).args({"poll", "x", "listen", "--\xC3\xBC ber"}));
  EXPECT_EQ(bad.exit_code, 64) << context(bad);
  EXPECT_THAT(bad.stderr_bytes, HasSubstr("unknown option '--\xC3\xBC ber'")) << context(bad, Shown::stderr_stream);
}

struct RelayCase {
  const char* name;
  std::vector<std::string> arguments;
  const char* exit_code;  // as ECHO_EXIT_CODE gives it
  std::uint32_t expected_code;
};

class TrampolineRelay : public ::testing::TestWithParam<RelayCase> {};

// The trampoline starts the installed copy (here one that echoes what it
// got) with our arguments, quoted so its C runtime splits them back exactly,
// the guard set, and ends with its exit code, whatever it is.
TEST_P(TrampolineRelay, PassesArgumentsAndEndsWithTheTargetsCode) {
  const support::ScratchDirectory home{"quib-win-"};
  const support::ScratchDirectory install{"quib-win-"};
  std::filesystem::copy_file(argument_echo_exe(), install.path() / "quib.exe");
  write_manifest(home.path(), install.path());
  const RelayCase& example = GetParam();
  process::Command command = quib_command(home.path()).env("ECHO_EXIT_CODE", example.exit_code);
  for (const std::string& argument : example.arguments) command.arg(argument);
  const process::Finished relayed = process::run(command);
  std::string expected;
  for (const std::string& argument : example.arguments) expected += "arg:" + argument + "\n";
  expected += "guard:1\n";
  EXPECT_EQ(relayed.stdout_bytes, expected) << context(relayed, Shown::stdout_stream);
  EXPECT_EQ(relayed.exit_code, code(example.expected_code)) << context(relayed);
  EXPECT_EQ(relayed.stderr_bytes, "HANDOFF: trampoline -> " + support::path_text(install.path() / "quib.exe") + "\n")
      << context(relayed, Shown::stderr_stream);
}

INSTANTIATE_TEST_SUITE_P(
    Quib, TrampolineRelay,
    ::testing::Values(RelayCase{"plain", {"whoami"}, "0", 0}, RelayCase{"usage_code", {"list", "x"}, "64", 64},
                      RelayCase{"defer_code", {"poll", "id", "listen", "--once"}, "42", 42},
                      RelayCase{"code_above_255", {"list"}, "0xC000013A", 0xC000013Au},
                      RelayCase{"spaces_quotes_backslashes",
                                {"a b", "", "q\"uote", "back\\slash\\", "both \\\"x\\\\", "trail\\\\"},
                                "3",
                                3},
                      RelayCase{"non_ascii", {"caf\xC3\xA9", "\xC3\xBC ber", "\xE2\x82\xAC"}, "0", 0}),
    [](const ::testing::TestParamInfo<RelayCase>& info) { return std::string(info.param.name); });

// The target runs in a Job Object with kill-on-close: when the trampoline is
// killed, so is the target (there is no exec to make them one process). The
// runner's own job holds both, so the trampoline's job is nested in it.
TEST(QuibOnWindows, TargetDiesWithTheTrampoline) {
  const support::ScratchDirectory home{"quib-win-"};
  const support::ScratchDirectory install{"quib-win-"};
  std::filesystem::copy_file(argument_echo_exe(), install.path() / "quib.exe");
  write_manifest(home.path(), install.path());
  const std::filesystem::path pid_file = home.path() / "target.pid";
  BackgroundRun trampoline(quib_command(home.path()).arg("whoami").env("ECHO_PID_FILE", support::path_text(pid_file)));
  std::string pid;
  ASSERT_TRUE(eventually([&] {
    if (support::path_exists(pid_file)) pid = support::read_file(pid_file);
    return !pid.empty();
  })) << "the target never wrote its process id";
  const HANDLE target = ::OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE, FALSE, static_cast<DWORD>(std::stoul(pid)));
  ASSERT_NE(target, nullptr) << "cannot open the target, pid " << pid;
  EXPECT_EQ(::WaitForSingleObject(target, 0), static_cast<DWORD>(WAIT_TIMEOUT)) << "the target ended by itself";
  ASSERT_TRUE(trampoline.kill_program(9)) << "the trampoline was not running";
  const DWORD waited = ::WaitForSingleObject(target, 10'000);
  if (waited != WAIT_OBJECT_0) ::TerminateProcess(target, 1);
  EXPECT_EQ(waited, static_cast<DWORD>(WAIT_OBJECT_0)) << "the target outlived the trampoline";
  ::CloseHandle(target);
  const process::Finished finished = trampoline.finish();
  EXPECT_EQ(finished.exit_code, 9) << context(finished);
  EXPECT_FALSE(finished.timed_out) << context(finished);
  for (const process::LeftProcess& left : finished.left_behind) {
    ADD_FAILURE() << "left running after the trampoline ended: pid " << left.pid << " " << left.command_line;
  }
}

// A listener holds an exclusive lock on its directory for its life: another
// poll for the id is refused even when the readiness marker is gone.
TEST(QuibOnWindows, ListenerLockRefusesASecondListener) {
  const support::ScratchDirectory home{"quib-win-"};
  const std::filesystem::path ready = quib_layout::ready_marker(quib_layout::listener_dir(home.path(), "held"));
  BackgroundRun first(quib_command(home.path()).args({"poll", "held", "listen", "--pulse-interval", "86400"}));
  ASSERT_TRUE(eventually([&] { return support::path_exists(ready); })) << "the first listener never became ready";
  const process::Finished second = process::run(quib_command(home.path()).args({"poll", "held", "listen", "--once"}));
  EXPECT_EQ(second.exit_code, 1) << context(second);
  EXPECT_THAT(second.stderr_bytes, HasSubstr("DUPLICATE: a listener for quib id 'held' is already running"))
      << context(second, Shown::stderr_stream);
  ASSERT_TRUE(first.kill_program(1)) << "the first listener was not running";
  const process::Finished killed = first.finish();
  EXPECT_EQ(killed.exit_code, 1) << context(killed);
  // The lock went with its holder.
  const process::Finished after =
      process::run(quib_command(home.path()).args({"poll", "held", "listen", "--once", "--pulse-interval", "1"}));
  EXPECT_EQ(after.exit_code, 0) << context(after);
  EXPECT_EQ(after.stdout_bytes, "PULSE_TRIGGER\n") << context(after, Shown::stdout_stream);
}

std::uint64_t own_creation_time() {
  FILETIME created{}, exited{}, kernel{}, user{};
  ::GetProcessTimes(::GetCurrentProcess(), &created, &exited, &kernel, &user);
  return (std::uint64_t{created.dwHighDateTime} << 32) | created.dwLowDateTime;
}

struct LivenessCase {
  const char* name;
  std::int64_t start_offset;  // added to our creation time; 0 without pid_start
  bool with_start;
  const char* state;
};

class Liveness : public ::testing::TestWithParam<LivenessCase> {};

// A record names a live listener only when the process with that id started
// when the record says (GetProcessTimes in place of /proc's start time).
TEST_P(Liveness, CountsOnlyTheProcessThatStartedThen) {
  const support::ScratchDirectory home{"quib-win-"};
  const std::filesystem::path listener = quib_layout::listener_dir(home.path(), "seen");
  std::filesystem::create_directories(quib_layout::inbox_dir(listener));
  write_home_file(quib_layout::ready_marker(listener), "");
  // The record's "pid" member, and after it "pid_start" when the case has one.
  std::string pid_json = std::to_string(::GetCurrentProcessId());
  if (GetParam().with_start)
    pid_json += ",\"pid_start\":" + std::to_string(own_creation_time() + GetParam().start_offset);
  write_home_file(quib_layout::listener_record_file(listener), quib_layout::listener_record_text("seen", pid_json));
  const process::Finished list = process::run(quib_command(home.path()).arg("list"));
  EXPECT_EQ(list.exit_code, 0) << context(list);
  EXPECT_EQ(list.stdout_bytes,
            "seen " + std::string(GetParam().state) + " pid=" + std::to_string(::GetCurrentProcessId()) + "\n")
      << context(list, Shown::stdout_stream);
}

INSTANTIATE_TEST_SUITE_P(Quib, Liveness,
                         ::testing::Values(LivenessCase{"same_start", 0, true, "live"},
                                           LivenessCase{"other_start", 1, true, "stale"},
                                           LivenessCase{"no_start_recorded", 0, false, "live"}),
                         [](const ::testing::TestParamInfo<LivenessCase>& info) {
                           return std::string(info.param.name);
                         });

using UnixName = char*(__cdecl*)(const wchar_t*);

// Wine's POSIX name for a path; empty when this is not Wine.
std::string posix_name(const std::filesystem::path& path) {
  const auto unix_name = reinterpret_cast<UnixName>(
      reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
  if (unix_name == nullptr) return "";
  char* name = unix_name(path.c_str());
  if (name == nullptr) return "";
  std::string copy(name);
  ::HeapFree(::GetProcessHeap(), 0, name);
  return copy;
}

bool is_link(const std::filesystem::path& path) {
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

// Runs a POSIX program under Wine, which starts one for us when plainly
// asked (no handles or environment of ours); its handle is not always
// waitable, so callers look for the effect. Not through the runner: no job
// takes the handle Wine gives for a POSIX process.
bool run_posix(const wchar_t* program, std::wstring command) {
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION started{};
  if (!::CreateProcessW(program, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &started)) {
    return false;
  }
  ::WaitForSingleObject(started.hProcess, 10'000);
  ::CloseHandle(started.hThread);
  ::CloseHandle(started.hProcess);
  return true;
}

std::wstring quoted(const std::string& utf8) {
  return L"\"" + std::filesystem::path(std::u8string(utf8.begin(), utf8.end())).wstring() + L"\"";
}

// Waits up to five seconds for `path` to be (or no longer be) a link.
bool becomes_link(const std::filesystem::path& path, bool wanted) {
  for (int round = 0; round < 50; ++round) {
    if (is_link(path) == wanted) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return false;
}

// Makes `link` a link to the directory `target`: a symbolic link where the
// system makes one, else (under Wine, whose CreateSymbolicLinkW makes
// nothing) a POSIX link, which Wine shows as a reparse point. Gives why
// neither could be made, or nothing.
std::optional<std::string> make_directory_link(const std::filesystem::path& link, const std::filesystem::path& target) {
  ::CreateSymbolicLinkW(link.c_str(), target.c_str(),
                        SYMBOLIC_LINK_FLAG_DIRECTORY | SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE);
  if (is_link(link)) return std::nullopt;
  const std::string unix_target = posix_name(target);
  const std::string unix_link = posix_name(link);
  if (unix_target.empty() || unix_link.empty()) return "CreateSymbolicLinkW made no link and this is not Wine";
  if (!run_posix(L"Z:\\bin\\ln", L"/bin/ln -s " + quoted(unix_target) + L" " + quoted(unix_link))) {
    return "cannot start /bin/ln: error " + std::to_string(::GetLastError());
  }
  if (becomes_link(link, true)) return std::nullopt;
  return "ln -s made no link at " + unix_link;
}

// Removes the link itself, so that clearing the home cannot follow it. Under
// Wine that takes rm(1): its RemoveDirectoryW removes the directory a POSIX
// link points to.
void remove_directory_link(const std::filesystem::path& link) {
  const std::string unix_link = posix_name(link);
  if (unix_link.empty()) {
    ::RemoveDirectoryW(link.c_str());
    return;
  }
  if (run_posix(L"Z:\\bin\\rm", L"/bin/rm " + quoted(unix_link))) becomes_link(link, false);
}

struct LinkCase {
  const char* name;
  // The directory quib keeps under the home that the link takes the place of.
  std::filesystem::path (*linked)(const std::filesystem::path& home);
  std::vector<std::string> arguments;
  std::int32_t exit_code;
  const char* message;
};

class PlantedLinks : public ::testing::TestWithParam<LinkCase> {};

// A link or junction where quib keeps its own directory is refused, and
// nothing where it points is read or made.
TEST_P(PlantedLinks, AreRefusedAndNothingOutsideIsTouched) {
  const support::ScratchDirectory home{"quib-win-"};
  const support::ScratchDirectory outside{"quib-win-"};
  const std::filesystem::path link = GetParam().linked(home.path());
  std::filesystem::create_directories(link.parent_path());
  if (const auto problem = make_directory_link(link, outside.path()))
    GTEST_SKIP() << "no link to test with: " << *problem;
  process::Command command = quib_command(home.path());
  for (const std::string& argument : GetParam().arguments) command.arg(argument);
  const process::Finished refused = process::run(command);
  EXPECT_EQ(refused.exit_code, GetParam().exit_code) << context(refused);
  EXPECT_THAT(refused.stderr_bytes,
              AllOf(HasSubstr(GetParam().message),
                    HasSubstr("is a symbolic link; quib follows no links under its product home")))
      << context(refused, Shown::stderr_stream);
  for (const auto& entry : std::filesystem::directory_iterator(outside.path())) {
    ADD_FAILURE() << "quib made " << support::path_text(entry.path()) << " through the link";
  }
  remove_directory_link(link);
}

INSTANTIATE_TEST_SUITE_P(
    Quib, PlantedLinks,
    ::testing::Values(
        LinkCase{"quibery_on_poll", quib_layout::quibery_dir, {"poll", "x", "listen", "--once"}, 1, "quib poll: "},
        LinkCase{"listener_on_poll",
                 [](const std::filesystem::path& home) { return quib_layout::listener_dir(home, "x"); },
                 {"poll", "x", "listen", "--once"},
                 1,
                 "quib poll: "},
        LinkCase{"quibery_on_list", quib_layout::quibery_dir, {"list"}, 1, "quib list: "}),
    [](const ::testing::TestParamInfo<LinkCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quib_windows_test
