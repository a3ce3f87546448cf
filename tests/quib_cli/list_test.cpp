// quib list: one line per listener with its liveness, or "No quibs.".
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "quib_cli.hpp"
#include "quib_home/listener.hpp"
#include "quib_home/plugin_install.hpp"
#include "quib_home/quib_layout.hpp"
#include "quib_home/run_report.hpp"

namespace quib_cli_test {
namespace {

using handoff_integration::describe;
using handoff_integration::seed_listener;
using handoff_integration::write_home_file;

namespace fs = std::filesystem;

// The listeners are seeded out of name order, so the expected alpha, beta, gamma shows that the
// output is sorted by id rather than by creation. Each of the three also stands for a different
// state: a running process, an ended one and no record at all.
TEST(List, ShowsEachListenerWithLivenessAndPid) {
  support::ScratchDirectory home{"quib-cli-"};
  // A reaped id names no running process, so beta has a complete record and is stale only through
  // its pid.
  const pid_t dead = quib_cli_test::reaped_process_id();
  seed_listener(home.path(), "beta", dead);
  // The test's own pid is sure to be running for as long as quib list does.
  seed_listener(home.path(), "alpha", ::getpid());
  // gamma gets an inbox but no record, which is why its line reads pid=- instead of a number.
  fs::create_directories(quib_layout::inbox_dir(quib_layout::listener_dir(home.path(), "gamma")));

  const process::Finished run = process::run(quib_command(home.path()).arg("list"));

  EXPECT_EQ(exit_code_of(run), 0) << describe(run);
  EXPECT_EQ(run.stdout_bytes, "alpha live pid=" + std::to_string(::getpid()) +
                                  "\nbeta stale pid=" + std::to_string(dead) + "\ngamma stale pid=-\n")
      << describe(run);
  EXPECT_EQ(run.stderr_bytes, "") << describe(run);
}

TEST(List, ListenerWithoutReadyMarkerIsStale) {
  support::ScratchDirectory home{"quib-cli-"};
  seed_listener(home.path(), "resting", ::getpid());
  // The pid still runs, so the missing marker alone makes this listener stale; its recorded pid is
  // printed all the same.
  fs::remove(quib_layout::ready_marker(quib_layout::listener_dir(home.path(), "resting")));

  const process::Finished run = process::run(quib_command(home.path()).arg("list"));

  EXPECT_EQ(exit_code_of(run), 0) << describe(run);
  EXPECT_EQ(run.stdout_bytes, "resting stale pid=" + std::to_string(::getpid()) + "\n") << describe(run);
}

class ListWithoutListeners : public ::testing::TestWithParam<const char*> {};

TEST_P(ListWithoutListeners, SaysNoQuibsOnStderr) {
  support::ScratchDirectory home{"quib-cli-"};
  // As a std::string the parameter is compared by its text; comparing two const char* would
  // compare addresses. "no product home" matches neither branch and leaves the home untouched.
  const std::string layout = GetParam();
  if (layout == "empty quibery") fs::create_directories(quib_layout::quibery_dir(home.path()));
  if (layout == "stray file") write_home_file(quib_layout::quibery_dir(home.path()) / "x", "");

  const process::Finished run = process::run(quib_command(home.path()).arg("list"));

  EXPECT_EQ(exit_code_of(run), 0) << describe(run);
  EXPECT_EQ(run.stderr_bytes, "No quibs.\n") << describe(run);
  EXPECT_EQ(run.stdout_bytes, "") << describe(run);
}

INSTANTIATE_TEST_SUITE_P(Quib, ListWithoutListeners,
                         ::testing::Values("no product home", "empty quibery", "stray file"));

TEST(List, WithoutAnyHomeSaysNoQuibs) {
  support::ScratchDirectory home{"quib-cli-"};
  // All three variables are set but empty, and list still has to end with 0 instead of reporting
  // an error.
  const process::Finished run =
      process::run(quib_command(home.path()).env("HOME", "").env("USERPROFILE", "").env("QMT_HOME", "").arg("list"));

  EXPECT_EQ(exit_code_of(run), 0) << describe(run);
  EXPECT_EQ(run.stderr_bytes, "No quibs.\n") << describe(run);
}

}  // namespace
}  // namespace quib_cli_test
