// The runner on Windows, against run_child.exe: arguments, environment,
// directory, exit codes, both streams, the time limit, processes left in the
// run's job, breakaway, and start failures.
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
#include "support/files.hpp"
#include "support/scratch_directory.hpp"
#include "support/text.hpp"

using ::testing::HasSubstr;
using ::testing::Not;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const fs::path child_program{RUN_CHILD};

process::Command child(std::initializer_list<std::string_view> arguments) {
  process::Command command(child_program);
  command.args(arguments);
  return command;
}

fs::path utf8_path(std::string_view text) {
  return fs::path(std::u8string(reinterpret_cast<const char8_t*>(text.data()), text.size()));
}

bool has_ended(DWORD pid) {
  const HANDLE process = ::OpenProcess(SYNCHRONIZE, FALSE, pid);
  if (process == nullptr) return true;
  const bool ended = ::WaitForSingleObject(process, 5000) == WAIT_OBJECT_0;
  ::CloseHandle(process);
  return ended;
}

// Arguments that the command line must carry through the runtime's
// splitting exactly: quotes, backslashes before quotes and at the end,
// empty ones, spaces, non-ASCII letters.
TEST(RunArguments, ReachTheChildExactlyAsGiven) {
  const std::vector<std::string> arguments = {"plain",
                                              "",
                                              "two words",
                                              "\"",
                                              "\"\"",
                                              "a\"b",
                                              "a\\b",
                                              "a\\\\b",
                                              "a\\\"b",
                                              "a\\\\\"b",
                                              "trailing\\",
                                              "trailing\\\\",
                                              "with space\\",
                                              " ",
                                              "\t",
                                              "x\ty",
                                              "\\\\server\\share\\",
                                              "ünïcödé",
                                              "日本語 テキスト",
                                              "-",
                                              "%PATH%",
                                              "^&|<>"};
  process::Command command = child({"args"});
  for (const std::string& argument : arguments) command.arg(argument);
  const process::Finished finished = process::run(command.time_limit(60s));
  ASSERT_EQ(finished.exit_code, 0) << finished.stderr_bytes;
  EXPECT_EQ(support::split_at_nul(finished.stdout_bytes), arguments);
}

TEST(RunArguments, NoArgumentsGiveNone) {
  const process::Finished finished = process::run(child({"args"}).time_limit(60s));
  EXPECT_EQ(finished.stdout_bytes, "");
}

TEST(RunEnvironment, AddsRemovesAndLetsTheLastValueWin) {
  ::SetEnvironmentVariableW(L"RUN_TEST_INHERITED", L"kept");
  ::SetEnvironmentVariableW(L"RUN_TEST_DROPPED", L"dropped");
  process::Command command =
      child({"env", "RUN_TEST_INHERITED", "RUN_TEST_DROPPED", "RUN_TEST_ADDED", "RUN_TEST_WIDE"});
  command.env("RUN_TEST_ADDED", "first").env("RUN_TEST_ADDED", "second").unset("RUN_TEST_DROPPED");
  command.env("RUN_TEST_WIDE", "ü 日本");
  const process::Finished finished = process::run(command.time_limit(60s));
  EXPECT_EQ(finished.stdout_bytes,
            "RUN_TEST_INHERITED=kept\nRUN_TEST_DROPPED unset\nRUN_TEST_ADDED=second\nRUN_TEST_WIDE=ü 日本\n");
}

// Names are case-insensitive on Windows: removing or setting one by another
// spelling acts on the inherited variable, and the child never sees two.
TEST(RunEnvironment, NamesMatchWithoutRegardToCase) {
  ::SetEnvironmentVariableW(L"RUN_TEST_CASE", L"inherited");
  ::SetEnvironmentVariableW(L"RUN_TEST_GONE", L"inherited");
  process::Command command = child({"env-names"});
  command.env("run_test_case", "set").unset("Run_Test_Gone");
  const process::Finished finished = process::run(command.time_limit(60s));
  EXPECT_THAT(finished.stdout_bytes, Not(HasSubstr("RUN_TEST_CASE\n")));
  EXPECT_THAT(finished.stdout_bytes, HasSubstr("run_test_case\n"));
  EXPECT_THAT(finished.stdout_bytes, Not(HasSubstr("un_Test_Gone")));
  EXPECT_THAT(finished.stdout_bytes, Not(HasSubstr("RUN_TEST_GONE")));
}

// Windows expects the block sorted by name without regard to case (the
// child itself may see more: Wine adds variables of its own at the end).
TEST(RunEnvironment, TheBlockIsSortedByNameWithoutRegardToCase) {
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

TEST(RunDirectory, StartsTheChildInADirectoryWithSpacesAndNonAsciiLetters) {
  const support::ScratchDirectory directory("run dir ünï 日本");
  const process::Finished finished = process::run(child({"cwd"}).in_directory(directory.path()).time_limit(60s));
  EXPECT_EQ(utf8_path(finished.stdout_bytes), directory.path());
}

TEST(RunDirectory, AMissingDirectoryIsAStartFailureNamingProgramAndDirectory) {
  const support::ScratchDirectory directory("run-missing");
  try {
    process::run(child({"cwd"}).in_directory(directory.path() / "missing"));
    FAIL() << "started in a missing directory";
  } catch (const std::system_error& error) {
    EXPECT_EQ(error.code(), std::errc::no_such_file_or_directory) << error.what();
    EXPECT_THAT(std::string(error.what()), HasSubstr(child_program.string())) << error.what();
    EXPECT_THAT(std::string(error.what()), HasSubstr("missing")) << error.what();
  }
}

// The program itself under a path with spaces and non-ASCII letters.
TEST(RunProgram, RunsFromAPathWithSpacesAndNonAsciiLetters) {
  const support::ScratchDirectory directory("run prog ü");
  const fs::path copy = directory.path() / utf8_path("chïld copy.exe");
  fs::copy_file(child_program, copy);
  process::Command command(copy);
  command.args({"args", "x"});
  const process::Finished finished = process::run(command.time_limit(60s));
  EXPECT_EQ(finished.exit_code, 0);
  EXPECT_EQ(finished.stdout_bytes, std::string("x\0", 2));
}

TEST(RunStatus, GivesTheExitCode) {
  for (const char* code : {"0", "1", "3", "42", "255", "3221225477"}) {
    const process::Finished finished = process::run(child({"exit", code}).time_limit(60s));
    ASSERT_TRUE(finished.exit_code.has_value()) << code;
    EXPECT_EQ(static_cast<std::uint32_t>(*finished.exit_code), std::stoul(code)) << code;
    EXPECT_FALSE(finished.timed_out);
    EXPECT_FALSE(finished.signal.has_value());
  }
}

TEST(RunOutput, KeepsTheStreamsApartAndWhole) {
  const process::Finished finished = process::run(child({"write", "to out\n", "to err\n"}).time_limit(60s));
  EXPECT_EQ(finished.stdout_bytes, "to out\n");
  EXPECT_EQ(finished.stderr_bytes, "to err\n");
}

// Both pipes read while the child runs: a child filling both past any pipe
// buffer neither blocks nor loses a byte.
TEST(RunOutput, ReadsFloodsOfBothStreamsToTheirEnd) {
  const std::size_t size = 8 * 1024 * 1024 + 123;
  const process::Finished finished = process::run(child({"flood", std::to_string(size)}).time_limit(120s));
  EXPECT_EQ(finished.exit_code, 0);
  EXPECT_EQ(finished.stdout_bytes, std::string(size, 'o'));
  EXPECT_EQ(finished.stderr_bytes, std::string(size, 'e'));
}

// A stream past the command's cap ends the run there: the first bytes are
// kept, the child is killed, the other stream keeps what it had.
TEST(RunOutput, AStreamPastItsCapEndsTheRun) {
  process::Command command = child({"flood", "10000000"});
  command.cap_output(100000).time_limit(120s);
  const process::Finished finished = process::run(command);
  EXPECT_TRUE(finished.stdout_capped);
  EXPECT_EQ(finished.stdout_bytes, std::string(100000, 'o'));
  EXPECT_LE(finished.stderr_bytes.size(), 100000u);
  EXPECT_FALSE(finished.timed_out);
}

TEST(RunInput, StandardInputIsAtItsEnd) {
  const process::Finished finished = process::run(child({"stdin"}).time_limit(60s));
  EXPECT_EQ(finished.stdout_bytes, "0");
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

TEST(RunTimeLimit, KillsAChildStillRunningAtTheLimit) {
  const auto started = std::chrono::steady_clock::now();
  const process::Finished finished = process::run(child({"sleep", "60000"}).time_limit(500ms));
  EXPECT_TRUE(finished.timed_out);
  EXPECT_FALSE(finished.output_held_open);
  EXPECT_EQ(finished.exit_code, 1);  // what the kill gave it
  EXPECT_LT(std::chrono::steady_clock::now() - started, 30s);
}

// A grandchild that inherited the outputs keeps the run going after the
// child ended; at the limit it is named, killed, and the run says its output
// was held open.
TEST(RunDescendants, OutputHeldOpenPastTheLimitIsReportedAndItsHolderKilled) {
  const process::Finished finished = process::run(child({"leave", "holding"}).time_limit(2s));
  EXPECT_FALSE(finished.timed_out);
  EXPECT_TRUE(finished.output_held_open);
  EXPECT_EQ(finished.exit_code, 0);
  ASSERT_EQ(finished.left_behind.size(), 1u);
  EXPECT_EQ(finished.left_behind_count, 1u);
  EXPECT_EQ(std::to_string(finished.left_behind[0].pid), finished.stdout_bytes);
  EXPECT_TRUE(finished.left_behind[0].held_output);
  EXPECT_THAT(finished.left_behind[0].command_line, HasSubstr("run_child"));
  EXPECT_TRUE(has_ended(static_cast<DWORD>(finished.left_behind[0].pid)));
}

// One that holds nothing of the run does not keep it going, but is still in
// the run's job when it ends: named and killed.
TEST(RunDescendants, AProcessLeftInTheJobIsNamedAndKilled) {
  const auto started = std::chrono::steady_clock::now();
  const process::Finished finished = process::run(child({"leave", "detached"}).time_limit(60s));
  EXPECT_LT(std::chrono::steady_clock::now() - started, 30s);
  EXPECT_FALSE(finished.output_held_open);
  EXPECT_FALSE(finished.timed_out);
  ASSERT_EQ(finished.left_behind.size(), 1u);
  EXPECT_EQ(std::to_string(finished.left_behind[0].pid), finished.stdout_bytes);
  EXPECT_FALSE(finished.left_behind[0].held_output);
  EXPECT_TRUE(has_ended(static_cast<DWORD>(finished.left_behind[0].pid)));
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
  for (const std::string& pid : pids) EXPECT_TRUE(has_ended(static_cast<DWORD>(std::stoul(pid)))) << pid;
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
  if (!ended) {
    const HANDLE left = ::OpenProcess(PROCESS_TERMINATE, FALSE, adopted);
    if (left != nullptr) {
      ::TerminateProcess(left, 1);
      ::CloseHandle(left);
    }
  }
  EXPECT_TRUE(ended) << "process " << adopted << " outlived the program it named as its parent: " << report;
}

// interrupt_runs() ends a run under way at once and keeps later ones from
// starting (in a process of its own: it holds for good).
TEST(RunInterrupt, EndsTheRunUnderWayAndEveryLaterOne) {
  process::Command probe{fs::path(RUN_INTERRUPT_PROBE)};
  probe.arg(child_program.string()).time_limit(120s);
  process::Finished finished = process::run(probe);
  std::erase(finished.stdout_bytes, '\r');  // its text-mode output ends lines with CR LF
  EXPECT_EQ(finished.exit_code, 0) << finished.stderr_bytes;
  EXPECT_EQ(finished.stdout_bytes.substr(0, finished.stdout_bytes.find(" seconds=")),
            "first: interrupted=1 timed_out=0");
  EXPECT_THAT(finished.stdout_bytes, HasSubstr("\nsecond: interrupted=1 output=''\n"));
  const std::size_t at = finished.stdout_bytes.find("seconds=");
  ASSERT_NE(at, std::string::npos);
  EXPECT_LT(std::stoi(finished.stdout_bytes.substr(at + 8)), 30) << finished.stdout_bytes;
}

TEST(RunStartFailure, AMissingProgramNamesItself) {
  const support::ScratchDirectory directory("run-start");
  const fs::path missing = directory.path() / "no such program.exe";
  try {
    process::run(process::Command(missing));
    FAIL() << "started a missing program";
  } catch (const std::system_error& error) {
    EXPECT_EQ(error.code(), std::errc::no_such_file_or_directory) << error.what();
    EXPECT_THAT(std::string(error.what()), HasSubstr("no such program.exe")) << error.what();
  }
}

TEST(RunStartFailure, AFileThatIsNoProgramIsRefused) {
  const support::ScratchDirectory directory("run-start");
  const fs::path text = directory.path() / "text.exe";
  {
    std::FILE* file = std::fopen(text.string().c_str(), "w");
    std::fputs("not a program", file);
    std::fclose(file);
  }
  EXPECT_THROW(process::run(process::Command(text)), std::system_error);
}

TEST(RunBadCommand, ANulByteOrABadNameIsRefusedBeforeAnythingStarts) {
  EXPECT_THROW(process::run(child({std::string_view("a\0b", 3)})), std::invalid_argument);
  EXPECT_THROW(process::run(child({"args"}).env("A=B", "x")), std::invalid_argument);
  EXPECT_THROW(process::run(child({"args"}).env("", "x")), std::invalid_argument);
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
