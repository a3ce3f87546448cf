/*
 * Checks the command built for a quib program and a home directory by inspecting its fields,
 * without starting anything. Arguments and time limit must come back unset, since callers add
 * their own.
 */
#include "quib_home/quib_command.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "quib_home/quib_layout.hpp"

namespace {

using handoff_integration::quib_command;

TEST(QuibCommand, SetsTheThreeHomeVariablesAndDropsTheHandoffControls) {
  const process::Command command = quib_command("/q/quib.exe", "/tmp/home-x");
  EXPECT_EQ(command.program, "/q/quib.exe");
  EXPECT_TRUE(command.arguments.empty());
  EXPECT_FALSE(command.limit.has_value());
  EXPECT_EQ(command.added_environment, (std::vector<std::pair<std::string, std::string>>{
                                           {"HOME", "/tmp/home-x"},
                                           {"USERPROFILE", "/tmp/home-x"},
                                           {"QMT_HOME", quib_layout::product_home("/tmp/home-x").string()}}));
  // Sorted so that the order of removal does not matter, whereas the added variables above are
  // compared in their exact order.
  std::vector<std::string> removed = command.removed_environment;
  std::sort(removed.begin(), removed.end());
  EXPECT_EQ(removed, (std::vector<std::string>{"QMT_TRAMPOLINE_GUARD", "QUIB_HANDOFF_CHILD", "QUIB_UNDER_WRAPPER"}));
}

}  // namespace
