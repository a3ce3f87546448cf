#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "child_helpers.hpp"
#include "fixtures/sandbox.hpp"
#include "process/run.hpp"

namespace {

using process_test::describe;
using process_test::dies_within;
using process_test::pid_in;

// A program ended by SIGTERM while a run is under way takes the run's
// process group down with it instead of leaving the child running.
TEST(RunInterrupted, TheChildDiesWithTheProgram) {
  const handoff_integration::Sandbox scratch{"interrupt-probe-"};
  const std::filesystem::path pid_file = scratch.root() / "child.pid";

  process::Command probe(INTERRUPT_PROBE);
  probe.arg(pid_file.string()).time_limit(std::chrono::seconds(120));
  const process::Finished finished = process::run(probe);
  EXPECT_EQ(finished.signal, SIGTERM) << describe(finished);

  std::ifstream in(pid_file);
  const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  const std::optional<pid_t> child = pid_in(text);
  ASSERT_TRUE(child.has_value()) << "expected the child's pid in " << pid_file << ", got '" << text << "'";
  EXPECT_TRUE(dies_within(*child, std::chrono::seconds(30))) << "child " << *child << " outlived the program";
}

}  // namespace
