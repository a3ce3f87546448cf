// How a child's end is reported, and what it starts with.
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

using process_test::describe;
using process_test::shell;

struct EndCase {
  const char* what;
  const char* script;
  std::optional<int> exit_code;
  std::optional<int> signal;
};

void PrintTo(const EndCase& c, std::ostream* out) { *out << c.what; }

class RunReportsEnd : public ::testing::TestWithParam<EndCase> {};

TEST_P(RunReportsEnd, AsExitCodeOrSignal) {
  const EndCase& end = GetParam();
  const process::Finished finished = process::run(shell(end.script));
  EXPECT_EQ(finished.exit_code, end.exit_code) << end.what << ": " << describe(finished);
  EXPECT_EQ(finished.signal, end.signal) << end.what << ": " << describe(finished);
  EXPECT_FALSE(finished.timed_out) << end.what << ": " << describe(finished);
}

INSTANTIATE_TEST_SUITE_P(Ends, RunReportsEnd,
                         ::testing::Values(EndCase{"success", "exit 0", 0, std::nullopt},
                                           EndCase{"exit 3", "exit 3", 3, std::nullopt},
                                           EndCase{"highest exit code", "exit 255", 255, std::nullopt},
                                           EndCase{"terminated", "kill -TERM $$", std::nullopt, SIGTERM},
                                           // Killed without any time limit: a signal, but not a timeout.
                                           EndCase{"killed by itself", "kill -KILL $$", std::nullopt, SIGKILL}));

TEST(RunInput, ChildReadsEndOfInputAtOnce) {
  // The limit only bounds the test if standard input were left open.
  const process::Finished finished = process::run(process::Command("/bin/cat").time_limit(std::chrono::seconds(60)));
  EXPECT_FALSE(finished.timed_out) << "cat should see end of input at once: " << describe(finished);
  EXPECT_EQ(finished.exit_code, 0) << describe(finished);
  EXPECT_EQ(finished.stdout_bytes, "") << describe(finished);
}

TEST(RunProcessGroup, ChildLeadsAGroupOfItsOwn) {
  // Field 5 of /proc/PID/stat is the process group.
  const process::Finished finished = process::run(shell("echo $$ $(cut -d' ' -f5 /proc/$$/stat)"));
  ASSERT_EQ(finished.exit_code, 0) << describe(finished);
  std::istringstream fields(finished.stdout_bytes);
  pid_t pid = 0;
  pid_t group = 0;
  ASSERT_TRUE(fields >> pid >> group) << "expected \"PID PGID\", saw " << describe(finished);
  EXPECT_EQ(group, pid) << "expected the child to lead its own process group";
  EXPECT_NE(group, ::getpgrp()) << "expected a group other than this process's";
}

// Blocks SIGUSR1 on this thread and ignores SIGUSR2 in this process until it
// goes out of scope.
class UnusualSignalHandling {
 public:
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
    const UnusualSignalHandling unusual;
    blocked_here = process::run(shell("kill -USR1 $$; exit 0"));
    ignored_here = process::run(shell("kill -USR2 $$; exit 0"));
  }
  EXPECT_EQ(blocked_here.signal, SIGUSR1)
      << "a signal blocked in the caller should reach the child: " << describe(blocked_here);
  EXPECT_EQ(ignored_here.signal, SIGUSR2)
      << "a signal ignored in the caller should end the child: " << describe(ignored_here);
}

}  // namespace
