// A child sees no descriptor of another run under way, and no run leaves a
// descriptor or a child process behind.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "child_helpers.hpp"
#include "process/run.hpp"
#include "support/scratch_directory.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using process_test::describe;
using process_test::pid_in;
using process_test::shell;

using support::ScratchDirectory;

// Polls for a file that another process writes, for a bounded time.
std::optional<std::string> wait_for_file(const fs::path& file, std::chrono::seconds bound) {
  // The deadline is on the steady clock, so a change of the system time neither shortens nor
  // stretches the wait.
  const auto give_up = std::chrono::steady_clock::now() + bound;
  while (std::chrono::steady_clock::now() < give_up) {
    std::ifstream in(file);
    std::string text;
    // An empty file makes getline fail, so it counts as not written yet and is polled again; only
    // the first line is returned.
    if (in && std::getline(in, text)) return text;
    std::this_thread::sleep_for(20ms);
  }
  return std::nullopt;
}

TEST(RunIsolation, ChildSeesNoDescriptorOfARunInProgress) {
  // ls also lists the descriptor it opens to read the directory, in both runs alike, so the two
  // listings can be compared as they are.
  const process::Command list_descriptors = process::Command("/bin/ls").arg("/proc/self/fd");
  const process::Finished alone = process::run(list_descriptors);
  ASSERT_EQ(alone.exit_code, 0) << describe(alone);

  // A long run on another thread; it tells its pid once it has started.
  const ScratchDirectory directory{"process-isolation-"};
  const fs::path ready = directory.path() / "pid";
  // The pid goes to a temporary name and is then renamed, so the poll never reads a half-written
  // file. The exec keeps the shell's pid, so the pid in the file is that of the sleep itself.
  const std::string script = "echo $$ > '" + ready.string() + ".tmp' && mv '" + ready.string() + ".tmp' '" +
                             ready.string() + "' && exec sleep 120";
  process::Finished long_run;
  // The thread writes long_run by reference, so nothing may read it before the join. No ASSERT may
  // come between here and the join either: its early return would destroy a joinable thread, which
  // terminates the program.
  std::thread long_thread([&] { long_run = process::run(shell(script).time_limit(240s)); });

  const std::optional<std::string> long_pid_text = wait_for_file(ready, 60s);
  process::Finished beside;
  if (long_pid_text) beside = process::run(process::Command(list_descriptors).time_limit(60s));
  // Ends the sleep early, so that the join need not wait out its 120 s.
  if (const std::optional<pid_t> long_pid = long_pid_text ? pid_in(*long_pid_text) : std::nullopt) {
    ::kill(*long_pid, SIGKILL);
  }
  long_thread.join();

  ASSERT_TRUE(long_pid_text.has_value()) << "the long run never started: " << describe(long_run);
  EXPECT_FALSE(beside.timed_out) << describe(beside);
  EXPECT_EQ(beside.exit_code, 0) << describe(beside);
  EXPECT_EQ(beside.stdout_bytes, alone.stdout_bytes)
      << "expected a child started beside a running one to hold the same descriptors as one started alone";
  // Death by this signal shows that the sleep was still running when the second child was started
  // and listed its descriptors.
  EXPECT_EQ(long_run.signal, SIGKILL) << describe(long_run);
  EXPECT_FALSE(long_run.timed_out) << describe(long_run);
}

// The iterator's own descriptor is counted too, but equally in each call, so it cancels out when
// two counts are compared.
std::size_t open_descriptor_count() {
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/fd")) ++count;
  return count;
}

TEST(RunIsolation, LeavesNoDescriptorOrChildBehind) {
  // The first run of a program opens the descriptor that interrupt_runs()
  // wakes every run with; it stays open for the program's life by design.
  process::run(shell("true"));
  const std::size_t before = open_descriptor_count();

  // The runs end in different ways: a plain exit, a signal, a time limit of zero, and a background
  // process left with or without the child's output.
  process::run(shell("echo out; echo err >&2"));
  process::run(shell("kill -TERM $$"));
  process::run(shell("exec sleep 1000").time_limit(0ms));
  process::run(shell("sleep 1000 </dev/null >/dev/null 2>&1 & echo $!"));
  process::run(shell("sleep 1000 & echo $!").time_limit(0ms));
  // With WNOHANG, a child still running would give 0 and an unreaped one its pid; -1 means there
  // is none.
  EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1)
      << "expected what the child forked while being stopped gone by the return";
  // Runs that throw come before the final count, so their descriptors are checked as well.
  EXPECT_THROW(process::run(process::Command("/nonexistent/program")), std::system_error);
  EXPECT_THROW(process::run(process::Command("/bin/true").env("A=B", "")), std::invalid_argument);

  EXPECT_EQ(open_descriptor_count(), before) << "expected as many open descriptors as before the runs";
  errno = 0;
  EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1) << "expected no child process left";
  EXPECT_EQ(errno, ECHILD) << "expected no child process left to wait for";
}

}  // namespace
