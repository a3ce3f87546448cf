// What only the runner on Windows does, against run_child.exe (the contract
// every platform shares is tested in run_*_test.cpp): variable names without
// regard to case and the sorted environment block, exit codes past 255, the
// handles a child inherits, the run's Job Object (breakaway, a process named
// as another's parent), and what a command line cannot carry.
#include <windows.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "environment_block.windows.hpp"
#include "process/command.hpp"
#include "process/run.hpp"
#include "run_child.hpp"
#include "support/files.hpp"
#include "support/scratch_directory.hpp"
#include "support/text.hpp"

using ::testing::HasSubstr;
using ::testing::Not;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const fs::path& child_program = process_test::run_child_program;
using process_test::child;
using process_test::has_ended;

// Names are case-insensitive on Windows: removing or setting one by another
// spelling acts on the inherited variable, and the child never sees two.
TEST(RunEnvironmentOnWindows, NamesMatchWithoutRegardToCase) {
  ::SetEnvironmentVariableW(L"RUN_TEST_CASE", L"inherited");
  ::SetEnvironmentVariableW(L"RUN_TEST_GONE", L"inherited");
  process::Command command = child({"environment"});
  command.env("run_test_case", "set").unset("Run_Test_Gone");
  const process::Finished finished = process::run(command.time_limit(60s));
  ::SetEnvironmentVariableW(L"RUN_TEST_CASE", nullptr);
  ::SetEnvironmentVariableW(L"RUN_TEST_GONE", nullptr);
  std::vector<std::string> names;
  for (const std::string& entry : support::split_at_nul(finished.stdout_bytes)) {
    names.push_back(entry.substr(0, entry.find('=', 1)));
  }
  EXPECT_THAT(names, Not(::testing::Contains("RUN_TEST_CASE")));
  EXPECT_THAT(names, ::testing::Contains("run_test_case"));
  EXPECT_THAT(names, Not(::testing::Contains("Run_Test_Gone")));
  EXPECT_THAT(names, Not(::testing::Contains("RUN_TEST_GONE")));
}

// Windows expects the block sorted by name without regard to case (the
// child itself may see more: Wine adds variables of its own at the end).
TEST(RunEnvironmentOnWindows, TheBlockIsSortedByNameWithoutRegardToCase) {
  process::Command command(child_program);
  command.env("zz_last", "1").env("AA_FIRST", "1").env("mM_middle", "1").env("=D:", "D:\\x");
  const std::wstring block = process::detail::environment_block(command);
  ASSERT_GE(block.size(), 2u);
  EXPECT_EQ(block.substr(block.size() - 2), std::wstring(L"\0\0", 2));
  std::vector<std::wstring> names;
  for (std::size_t at = 0; at < block.size() && block[at] != L'\0'; at = block.find(L'\0', at) + 1) {
    const std::wstring entry = block.substr(at, block.find(L'\0', at) - at);
    names.push_back(entry.substr(0, entry.find(L'=', 1)));
  }
  ASSERT_GE(names.size(), 4u);
  for (std::size_t i = 1; i < names.size(); ++i) {
    EXPECT_EQ(::CompareStringOrdinal(names[i - 1].c_str(), -1, names[i].c_str(), -1, TRUE), CSTR_LESS_THAN)
        << "entry " << i << " is out of order";
  }
}

// Windows exit codes are 32 bits wide: a status such as an access
// violation's (0xC0000005) comes back whole.
TEST(RunStatus, GivesExitCodesPast255) {
  for (const char* code : {"256", "3221225477"}) {
    const process::Finished finished = process::run(child({"exit", code}).time_limit(60s));
    ASSERT_TRUE(finished.exit_code.has_value()) << code;
    EXPECT_EQ(static_cast<std::uint32_t>(*finished.exit_code), std::stoul(code)) << code;
    EXPECT_FALSE(finished.timed_out);
    EXPECT_FALSE(finished.signal.has_value());
  }
}

// An inheritable handle of this program is not among the child's: only the
// three standard ones are handed on.
TEST(RunIsolation, NoHandleButTheStandardOnesIsInherited) {
  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  const HANDLE event = ::CreateEventW(&inheritable, TRUE, FALSE, nullptr);
  ASSERT_NE(event, nullptr);
  const auto value = std::to_string(reinterpret_cast<std::uintptr_t>(event));
  const process::Finished finished = process::run(child({"handle", value}).time_limit(60s));
  ::CloseHandle(event);
  EXPECT_EQ(finished.stdout_bytes, "not usable");
}

TEST(RunDescendants, ABreakawayIsRefusedAndTheChildKilledAtTheLimit) {
  const process::Finished finished = process::run(child({"breakaway"}).time_limit(2s));
  EXPECT_EQ(finished.stdout_bytes.rfind("refused ", 0), 0u) << finished.stdout_bytes;
  EXPECT_TRUE(finished.timed_out);
  EXPECT_TRUE(finished.left_behind.empty());
}

// A process of the run that starts another with a third process named as
// its parent puts the new one into that parent's jobs. Named after another
// process of the run, it is in the run's job: named and killed with it.
TEST(RunDescendants, AChildNamingAnotherProcessOfTheRunAsItsParentStaysInTheRun) {
  const process::Finished finished = process::run(child({"adopt-sibling"}).time_limit(60s));
  ASSERT_EQ(finished.exit_code, 0) << finished.stdout_bytes;
  std::istringstream words(finished.stdout_bytes);
  const std::vector<std::string> pids{std::istream_iterator<std::string>(words), std::istream_iterator<std::string>()};
  ASSERT_EQ(pids.size(), 2u) << finished.stdout_bytes;
  std::vector<std::string> named;
  for (const process::LeftProcess& left : finished.left_behind) named.push_back(std::to_string(left.pid));
  EXPECT_THAT(named, ::testing::UnorderedElementsAreArray(pids));
  for (const std::string& pid : pids) EXPECT_TRUE(has_ended(std::stoll(pid))) << pid;
}

// Named after the program running the run, it is in no run's job; the
// program's own job (process::start_watchdog) kills it when the program
// ends. The probe starts without the runner, whose job would hold it all.
TEST(RunDescendants, AChildNamingTheProgramAsItsParentDiesWithTheProgram) {
  const support::ScratchDirectory directory("run-parent");
  const fs::path output = directory.path() / "out.txt";
  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  const HANDLE file = ::CreateFileW(output.wstring().c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inheritable,
                                    CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  std::wstring line = L"\"" + fs::path(RUN_PARENT_PROBE).wstring() + L"\" \"" + child_program.wstring() + L"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdOutput = file;
  startup.hStdError = file;
  PROCESS_INFORMATION probe{};
  const BOOL started =
      ::CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &probe);
  ::CloseHandle(file);
  ASSERT_TRUE(started) << "cannot start the probe: " << ::GetLastError();
  ::CloseHandle(probe.hThread);
  const bool probe_ended = ::WaitForSingleObject(probe.hProcess, 60000) == WAIT_OBJECT_0;
  if (!probe_ended) ::TerminateProcess(probe.hProcess, 1);
  ::CloseHandle(probe.hProcess);
  ASSERT_TRUE(probe_ended) << "the probe was still running after 60 s";
  const std::string report = support::read_file(output);
  const std::size_t at = report.find("adopted=");
  ASSERT_NE(at, std::string::npos) << report;
  const DWORD adopted = static_cast<DWORD>(std::stoul(report.substr(at + 8)));
  ASSERT_NE(adopted, 0u) << report;
  const bool ended = has_ended(adopted);
  if (!ended) process_test::kill_process(adopted);
  EXPECT_TRUE(ended) << "process " << adopted << " outlived the program it named as its parent: " << report;
}

// UTF-16 cannot carry a byte that is not UTF-8.
TEST(RunBadCommand, AnArgumentThatIsNotUtf8IsRefusedBeforeAnythingStarts) {
  EXPECT_THROW(process::run(child({"args"}).arg("\xff")), std::invalid_argument);
}

// CreateProcessW takes 32767 UTF-16 units with the terminating NUL; a
// longer line is refused here rather than cut short (as Wine cuts it) or
// refused by the system with a start failure that blames the program.
TEST(RunBadCommand, ACommandLineLongerThanWindowsTakesIsRefusedBeforeAnythingStarts) {
  // "PROGRAM" args ARGUMENT, with its NUL.
  const std::size_t fixed = child_program.wstring().size() + 2 + 5 + 1 + 1;
  const std::string one_too_many(32767 - fixed + 1, 'x');
  try {
    process::run(child({"args"}).arg(one_too_many));
    FAIL() << "ran a command line of 32768 units";
  } catch (const std::invalid_argument& error) {
    EXPECT_THAT(std::string(error.what()), HasSubstr("is 32768 UTF-16 units long with its terminator; Windows "
                                                     "takes at most 32767"));
    EXPECT_THAT(std::string(error.what()), HasSubstr("run_child"));
  }
  // Well within the bound, the whole argument arrives.
  const std::string long_argument(30000, 'x');
  const process::Finished finished = process::run(child({"args"}).arg(long_argument).time_limit(60s));
  EXPECT_EQ(finished.stdout_bytes, long_argument + std::string(1, '\0'));
}

}  // namespace
