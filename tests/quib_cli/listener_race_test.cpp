// The duplicate-listener guard under a real race: of many polls for the same
// id started at the same instant, exactly one listens.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <exception>
#include <functional>
#include <latch>
#include <string>
#include <thread>
#include <vector>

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
using WhileWaiting = std::function<void(std::size_t running, std::chrono::steady_clock::duration elapsed)>;

// Runs every command at once: one thread each, all released together once
// every thread is ready, each running its command through the runner (whose
// time limit ends it). While they run, `while_waiting` is called on this
// thread every 10 ms with the number still running and the time since the
// release. Returns the runs in the commands' order; one that could not start
// fails the test and has no exit code.
std::vector<process::Finished> run_together(const std::vector<process::Command>& commands,
                                            const WhileWaiting& while_waiting) {
  std::vector<process::Finished> runs(commands.size());
  std::atomic<std::size_t> running{commands.size()};
  std::latch release{static_cast<std::ptrdiff_t>(commands.size()) + 1};
  std::vector<std::jthread> threads;
  threads.reserve(commands.size());
  try {
    for (std::size_t index = 0; index < commands.size(); ++index) {
      threads.emplace_back([&, index] {
        release.arrive_and_wait();
        try {
          runs[index] = process::run(commands[index]);
        } catch (const std::exception& fault) {
          ADD_FAILURE() << "could not run quib " << index << ": " << fault.what();
        }
        running.fetch_sub(1);
      });
    }
  } catch (...) {
    // Lets the threads already started run and end, then fails.
    release.count_down(static_cast<std::ptrdiff_t>(commands.size() - threads.size()) + 1);
    throw;
  }
  release.arrive_and_wait();
  const auto start = std::chrono::steady_clock::now();
  for (std::size_t left = running.load(); left > 0; left = running.load()) {
    while_waiting(left, std::chrono::steady_clock::now() - start);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  threads.clear();  // joins: every run has ended
  return runs;
}

TEST(DuplicateGuardRace, OfPollsStartedTogetherExactlyOneListensPerId) {
  support::ScratchDirectory home{"quib-cli-"};
  const std::vector<std::string> ids = {"race-a", "race-b", "race-c"};
  constexpr std::size_t per_id = 10;
  std::vector<process::Command> commands;
  // Listeners wait for a message, which comes only once every refused poll
  // has ended (or, when more than one listens, after a while, well within
  // the time limit): no start, however late, can miss the first listener.
  for (const std::string& id : ids) {
    for (std::size_t copy = 0; copy < per_id; ++copy) {
      commands.push_back(quib_command(home.path())
                             .args({"poll", id, "listen", "--once", "--pulse-interval", "86400"})
                             .time_limit(std::chrono::seconds(20)));
    }
  }
  bool sent = false;
  const auto send_when_settled = [&](std::size_t running, std::chrono::steady_clock::duration elapsed) {
    if (sent || (running > ids.size() && elapsed < std::chrono::seconds(8))) return;
    for (const std::string& id : ids)
      write_home_file(quib_layout::inbox_dir(quib_layout::listener_dir(home.path(), id)) / "go.msg", "");
    sent = true;
  };

  const std::vector<process::Finished> runs = run_together(commands, send_when_settled);

  for (std::size_t first = 0; first < ids.size(); ++first) {
    int listened = 0;
    std::string seen;
    for (std::size_t copy = 0; copy < per_id; ++copy) {
      const process::Finished& run = runs[first * per_id + copy];
      seen += describe(run) + "\n";
      if (exit_code_of(run) == 0 && ::testing::Value(run.stdout_bytes, HasSubstr("MESSAGE: go.msg"))) {
        ++listened;
      } else {
        EXPECT_EQ(exit_code_of(run), 1) << ids[first] << ": the others are refused; " << describe(run);
        EXPECT_THAT(run, Stderr(HasSubstr("DUPLICATE:"))) << ids[first];
      }
    }
    EXPECT_EQ(listened, 1) << ids[first] << ": exactly one poll may listen; saw:\n" << seen;
  }
}

}  // namespace
}  // namespace quib_cli_test
