// The child's environment: this process's, with the added variables over it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "child_helpers.hpp"
#include "process/run.hpp"
#include "support/text.hpp"

extern char** environ;

namespace {

using process_test::describe;
using support::split_at_nul;

std::vector<std::string> own_environment() {
  std::vector<std::string> entries;
  for (char** entry = environ; *entry != nullptr; ++entry) entries.emplace_back(*entry);
  return entries;
}

std::string name_of(const std::string& entry) { return entry.substr(0, entry.find('=')); }

TEST(RunEnvironment, ChildGetsInheritedVariablesWithAddedOnesOverThem) {
  const std::vector<std::string> before = own_environment();
  ASSERT_FALSE(before.empty()) << "expected this test to inherit some environment";
  const std::string replaced = name_of(before.front());

  process::Command command("/usr/bin/env");
  command.arg("-0")
      .env("PROCESS_TEST_ADDED", "added value")
      .env(replaced, "replaced value")
      .env("PROCESS_TEST_TWICE", "first")
      .env("PROCESS_TEST_TWICE", "second")
      .env("PROCESS_TEST_ODD", "a=b\nc d")
      .env("PROCESS_TEST_EMPTY", "");
  const process::Finished finished = process::run(command);
  ASSERT_EQ(finished.exit_code, 0) << describe(finished);

  // What the child should see, keyed by name: a later addition wins.
  std::map<std::string, std::string> expected_by_name;
  for (const std::string& entry : before) expected_by_name.emplace(name_of(entry), entry);
  for (const auto& [name, value] : command.added_environment) expected_by_name[name] = name + '=' + value;
  std::vector<std::string> expected;
  for (const auto& [name, entry] : expected_by_name) expected.push_back(entry);

  std::vector<std::string> seen = split_at_nul(finished.stdout_bytes);
  std::sort(seen.begin(), seen.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(seen, expected);

  EXPECT_EQ(own_environment(), before) << "expected this process's environment to stay as it was";
  EXPECT_EQ(std::getenv("PROCESS_TEST_ADDED"), nullptr) << "an added variable leaked into this process";
}

TEST(RunEnvironment, UnsetKeepsInheritedVariablesFromTheChildButNotAddedOnes) {
  const std::vector<std::string> before = own_environment();
  ASSERT_GE(before.size(), 2u) << "expected this test to inherit at least two variables";
  const std::string removed = name_of(before[0]);
  const std::string re_added = name_of(before[1]);
  ASSERT_NE(removed, re_added);

  process::Command command("/usr/bin/env");
  command.arg("-0")
      .unset(removed)
      .env(re_added, "set after all")
      .unset(re_added)  // an unset after env() still leaves the added value
      .unset("PROCESS_TEST_NEVER_SET");
  const process::Finished finished = process::run(command);
  ASSERT_EQ(finished.exit_code, 0) << describe(finished);

  std::map<std::string, std::string> seen;
  for (const std::string& entry : split_at_nul(finished.stdout_bytes)) seen.emplace(name_of(entry), entry);
  EXPECT_FALSE(seen.contains(removed)) << removed << " reached the child";
  EXPECT_EQ(seen[re_added], re_added + "=set after all");
  EXPECT_EQ(seen.size(), before.size() - 1) << "expected every other inherited variable to reach the child";
  EXPECT_EQ(own_environment(), before) << "expected this process's environment to stay as it was";
}

}  // namespace
