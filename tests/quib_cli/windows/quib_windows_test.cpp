// quib on Windows: the texts and exit codes it has on Linux, and what stands
// in for exec, flock, /proc and POSIX links there.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <optional>
#include <sstream>
#include <thread>

#include "quib_run.hpp"
#include "support/scratch_directory.hpp"

namespace quib_windows_test {
namespace {

std::string read_file(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

std::string shown(const Finished& run) {
  return "exit code " + std::to_string(run.exit_code) + "\nstdout: " + run.out + "\nstderr: " + run.err;
}

TEST(QuibOnWindows, HelpIsTheSameBytesAsOnLinux) {
  const support::ScratchDirectory home{"quib-win-"};
  const Finished help = run(quib_exe(), {"--help"}, environment_for(home.path()));
  EXPECT_EQ(help.exit_code, 0u) << shown(help);
  // No "\r\n": the streams pass bytes unchanged.
  EXPECT_EQ(help.out,
            "quib - Vudedud quib messaging\n\nusage:\n"
            "  quib --help | -h | help   show this help\n"
            "  quib list                 list listeners and whether each is live\n"
            "  quib whoami               print the agent id used last\n"
            "  quib poll ID listen [--once] [--psyche] [--pulse-interval SECONDS]\n"
            "                            listen for messages in ID's inbox; without a message,\n"
            "                            print PULSE_TRIGGER every SECONDS (1 to 86400, default 30)\n");
  const Finished bad = run(quib_exe(), {"list", "extra"}, environment_for(home.path()));
  EXPECT_EQ(bad.exit_code, 64u) << shown(bad);
  EXPECT_EQ(bad.err.rfind("quib: list takes no arguments, got 'extra'\nusage:\n", 0), 0u) << shown(bad);
}

TEST(QuibOnWindows, NonAsciiArgumentsAndHomeArriveIntact) {
  const support::ScratchDirectory base{"quib-win-"};
  const std::filesystem::path home = base.path() / std::filesystem::path(u8"h\u00F4me with spaces");
  write_file(home / ".claude" / "LIVE_AGENT_IDS.json", "{\"last_used\":\"agent caf\xC3\xA9\"}");
  const Finished whoami = run(quib_exe(), {"whoami"}, environment_for(home));
  EXPECT_EQ(whoami.exit_code, 0u) << shown(whoami);
  EXPECT_EQ(whoami.out, "agent caf\xC3\xA9\n");
  const Finished bad = run(quib_exe(), {"poll", "x", "listen", "--\xC3\xBC ber"}, environment_for(home));
  EXPECT_EQ(bad.exit_code, 64u) << shown(bad);
  EXPECT_NE(bad.err.find("unknown option '--\xC3\xBC ber'"), std::string::npos) << shown(bad);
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
  const Finished relayed = run(
      quib_exe(), example.arguments,
      environment_for(home.path(), {{L"ECHO_EXIT_CODE",
                                     std::wstring(example.exit_code, example.exit_code + strlen(example.exit_code))}}));
  std::string expected;
  for (const std::string& argument : example.arguments) expected += "arg:" + argument + "\n";
  expected += "guard:1\n";
  EXPECT_EQ(relayed.out, expected) << shown(relayed);
  EXPECT_EQ(relayed.exit_code, example.expected_code) << shown(relayed);
  EXPECT_EQ(relayed.err, "HANDOFF: trampoline -> " + text_of(install.path() / "quib.exe") + "\n");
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
// killed, so is the target (there is no exec to make them one process).
TEST(QuibOnWindows, TargetDiesWithTheTrampoline) {
  const support::ScratchDirectory home{"quib-win-"};
  const support::ScratchDirectory install{"quib-win-"};
  std::filesystem::copy_file(argument_echo_exe(), install.path() / "quib.exe");
  write_manifest(home.path(), install.path());
  const std::filesystem::path pid_file = home.path() / "target.pid";
  const HANDLE trampoline =
      start(quib_exe(), {"whoami"}, environment_for(home.path(), {{L"ECHO_PID_FILE", pid_file.wstring()}}));
  ASSERT_NE(trampoline, nullptr);
  std::string pid;
  for (int round = 0; round < 300 && pid.empty(); ++round) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    pid = read_file(pid_file);
  }
  ASSERT_FALSE(pid.empty()) << "the target never wrote its process id";
  const HANDLE target = ::OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(std::stoul(pid)));
  ASSERT_NE(target, nullptr) << "cannot open the target, pid " << pid;
  EXPECT_EQ(::WaitForSingleObject(target, 0), static_cast<DWORD>(WAIT_TIMEOUT)) << "the target ended by itself";
  ::TerminateProcess(trampoline, 9);
  ::WaitForSingleObject(trampoline, INFINITE);
  const DWORD waited = ::WaitForSingleObject(target, 10'000);
  if (waited != WAIT_OBJECT_0) ::TerminateProcess(target, 1);
  EXPECT_EQ(waited, static_cast<DWORD>(WAIT_OBJECT_0)) << "the target outlived the trampoline";
  ::CloseHandle(target);
  ::CloseHandle(trampoline);
}

// A listener holds an exclusive lock on its directory for its life: another
// poll for the id is refused even when the readiness marker is gone.
TEST(QuibOnWindows, ListenerLockRefusesASecondListener) {
  const support::ScratchDirectory home{"quib-win-"};
  const std::filesystem::path listener = home.path() / ".qmt" / "quibery" / "held";
  const HANDLE first =
      start(quib_exe(), {"poll", "held", "listen", "--pulse-interval", "86400"}, environment_for(home.path()));
  ASSERT_NE(first, nullptr);
  bool ready = false;
  for (int round = 0; round < 300 && !ready; ++round) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ready = std::filesystem::exists(listener / "ready");
  }
  ASSERT_TRUE(ready) << "the first listener never became ready";
  const Finished second = run(quib_exe(), {"poll", "held", "listen", "--once"}, environment_for(home.path()));
  EXPECT_EQ(second.exit_code, 1u) << shown(second);
  EXPECT_NE(second.err.find("DUPLICATE: a listener for quib id 'held' is already running"), std::string::npos)
      << shown(second);
  ::TerminateProcess(first, 1);
  ::WaitForSingleObject(first, INFINITE);
  ::CloseHandle(first);
  // The lock went with its holder.
  const Finished after =
      run(quib_exe(), {"poll", "held", "listen", "--once", "--pulse-interval", "1"}, environment_for(home.path()));
  EXPECT_EQ(after.exit_code, 0u) << shown(after);
  EXPECT_EQ(after.out, "PULSE_TRIGGER\n") << shown(after);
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
  const std::filesystem::path listener = home.path() / ".qmt" / "quibery" / "seen";
  std::filesystem::create_directories(listener / "inbox");
  write_file(listener / "ready", "");
  std::string record = "{\"quib_id\":\"seen\",\"pid\":" + std::to_string(::GetCurrentProcessId());
  if (GetParam().with_start)
    record += ",\"pid_start\":" + std::to_string(own_creation_time() + GetParam().start_offset);
  write_file(listener / "info.json", record + "}");
  const Finished list = run(quib_exe(), {"list"}, environment_for(home.path()));
  EXPECT_EQ(list.exit_code, 0u) << shown(list);
  EXPECT_EQ(list.out,
            "seen " + std::string(GetParam().state) + " pid=" + std::to_string(::GetCurrentProcessId()) + "\n")
      << shown(list);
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
// waitable, so callers look for the effect.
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
  const char* linked;  // under the product home, in place of a directory quib keeps
  std::vector<std::string> arguments;
  std::uint32_t exit_code;
  const char* message;
};

class PlantedLinks : public ::testing::TestWithParam<LinkCase> {};

// A link or junction where quib keeps its own directory is refused, and
// nothing where it points is read or made.
TEST_P(PlantedLinks, AreRefusedAndNothingOutsideIsTouched) {
  const support::ScratchDirectory home{"quib-win-"};
  const support::ScratchDirectory outside{"quib-win-"};
  const std::filesystem::path product = home.path() / ".qmt";
  const std::filesystem::path link = product / std::filesystem::path(GetParam().linked);
  std::filesystem::create_directories(link.parent_path());
  if (const auto problem = make_directory_link(link, outside.path()))
    GTEST_SKIP() << "no link to test with: " << *problem;
  const Finished refused = run(quib_exe(), GetParam().arguments, environment_for(home.path()));
  EXPECT_EQ(refused.exit_code, GetParam().exit_code) << shown(refused);
  EXPECT_NE(refused.err.find(GetParam().message), std::string::npos) << shown(refused);
  EXPECT_NE(refused.err.find("is a symbolic link; quib follows no links under its product home"), std::string::npos)
      << shown(refused);
  for (const auto& entry : std::filesystem::directory_iterator(outside.path())) {
    ADD_FAILURE() << "quib made " << text_of(entry.path()) << " through the link";
  }
  remove_directory_link(link);
}

INSTANTIATE_TEST_SUITE_P(
    Quib, PlantedLinks,
    ::testing::Values(LinkCase{"quibery_on_poll", "quibery", {"poll", "x", "listen", "--once"}, 1, "quib poll: "},
                      LinkCase{"listener_on_poll", "quibery/x", {"poll", "x", "listen", "--once"}, 1, "quib poll: "},
                      LinkCase{"quibery_on_list", "quibery", {"list"}, 1, "quib list: "}),
    [](const ::testing::TestParamInfo<LinkCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quib_windows_test
