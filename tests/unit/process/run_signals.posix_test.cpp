// POSIX only: a child ended by a signal, and the process group and signal
// handling it starts with.
#include <gtest/gtest.h>
#include <pthread.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <optional>
#include <ostream>
#include <sstream>

#include "child_helpers.hpp"
#include "process/run.hpp"

namespace {

using namespace std::chrono_literals;
using process_test::describe;
using process_test::shell;

// One way for a shell child to end by a signal. RunEndedBySignal runs `script`, under `limit` only
// where one is given, and expects `signal` back with no exit code and no timeout.
struct SignalCase {
  const char* what;
  const char* script;
  std::optional<std::chrono::milliseconds> limit;
  int signal;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name instead of a dump
// of its bytes.
void PrintTo(const SignalCase& c, std::ostream* out) { *out << c.what; }

class RunEndedBySignal : public ::testing::TestWithParam<SignalCase> {};

TEST_P(RunEndedBySignal, GivesTheSignalAndNoExitCode) {
  const SignalCase& c = GetParam();
  process::Command command = shell(c.script);
  // With a limit set, a SIGKILL the child sends itself in time must still come back with timed_out
  // false.
  if (c.limit) command.time_limit(*c.limit);
  const process::Finished finished = process::run(command);
  EXPECT_EQ(finished.exit_code, std::nullopt) << c.what << ": " << describe(finished);
  EXPECT_EQ(finished.signal, c.signal) << c.what << ": " << describe(finished);
  EXPECT_FALSE(finished.timed_out) << c.what << ": " << describe(finished);
}

INSTANTIATE_TEST_SUITE_P(Ends, RunEndedBySignal,
                         ::testing::Values(SignalCase{"terminated", "kill -TERM $$", std::nullopt, SIGTERM},
                                           // Killed without any time limit: a signal, but not a timeout.
                                           SignalCase{"killed by itself", "kill -KILL $$", std::nullopt, SIGKILL},
                                           SignalCase{"kills itself in time", "kill -KILL $$", 60000ms, SIGKILL}));

// The shell keeps `$$` as its own pid even inside `$(...)`, so cut reads the child's stat line and
// not that of the substitution's process. Counting fields by spaces works because the name in
// field 2, the shell's, has none.
TEST(RunProcessGroup, ChildLeadsAGroupOfItsOwn) {
  // Field 5 of /proc/PID/stat is the process group.
  const process::Finished finished = process::run(shell("echo $$ $(cut -d' ' -f5 /proc/$$/stat)"));
  ASSERT_EQ(finished.exit_code, 0) << describe(finished);
  std::istringstream fields(finished.stdout_bytes);
  pid_t pid = 0;
  pid_t group = 0;
  ASSERT_TRUE(fields >> pid >> group) << "expected \"PID PGID\", saw " << describe(finished);
  EXPECT_EQ(group, pid) << "expected the child to lead its own process group";
  // In a shared group, a signal sent to the child's group would hit this test program too.
  EXPECT_NE(group, ::getpgrp()) << "expected a group other than this process's";
}

// Blocks SIGUSR1 on this thread and ignores SIGUSR2 in this process until it
// goes out of scope.
class UnusualSignalHandling {
 public:
  // The mask belongs to the calling thread and the SIGUSR2 action to the whole process, so the
  // object must be destroyed on the thread that made it.
  UnusualSignalHandling() {
    sigset_t usr1;
    sigemptyset(&usr1);
    sigaddset(&usr1, SIGUSR1);
    pthread_sigmask(SIG_BLOCK, &usr1, &old_mask_);
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGUSR2, &ignore, &old_usr2_);
  }
  ~UnusualSignalHandling() {
    // Puts back the whole saved mask rather than unblocking SIGUSR1, so a SIGUSR1 that was blocked
    // beforehand stays blocked.
    sigaction(SIGUSR2, &old_usr2_, nullptr);
    pthread_sigmask(SIG_SETMASK, &old_mask_, nullptr);
  }
  UnusualSignalHandling(const UnusualSignalHandling&) = delete;
  UnusualSignalHandling& operator=(const UnusualSignalHandling&) = delete;

 private:
  sigset_t old_mask_;
  struct sigaction old_usr2_ {};
};

TEST(RunSignalHandling, ChildStartsWithNoBlockedOrIgnoredSignals) {
  process::Finished blocked_here;
  process::Finished ignored_here;
  {
    // Both results are declared outside this block, so they outlive the object and are checked
    // with the usual handling back in place.
    const UnusualSignalHandling unusual;
    // Blocked and ignored signals are inherited across fork and exec. Had the child kept either
    // state, its kill would have no effect and the shell would go on to `exit 0`, giving an exit
    // code and no signal.
    blocked_here = process::run(shell("kill -USR1 $$; exit 0"));
    ignored_here = process::run(shell("kill -USR2 $$; exit 0"));
  }
  EXPECT_EQ(blocked_here.signal, SIGUSR1)
      << "a signal blocked in the caller should reach the child: " << describe(blocked_here);
  EXPECT_EQ(ignored_here.signal, SIGUSR2)
      << "a signal ignored in the caller should end the child: " << describe(ignored_here);
}

}  // namespace
