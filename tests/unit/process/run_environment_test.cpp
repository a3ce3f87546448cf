// The child's environment: this process's, less the removed variables, with
// the added ones over it; this process's own stays as it was.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "process/run.hpp"
#include "run_child.hpp"
#include "support/text.hpp"

namespace {

using namespace std::chrono_literals;
using process_test::child;
using process_test::describe;
using process_test::own_environment;
using process_test::set_own_variable;

// The name ends at the first '=' after the first character: "A=b=c" gives "A" and "=C:=C:\dir"
// gives "=C:". An entry with no such '=' is returned whole.
std::string name_of(const std::string& entry) {
  // On Windows a name may start with '=' ("=C:=C:\\dir").
  return entry.substr(0, entry.find('=', 1));
}

// Maps each name to its whole entry, "NAME=value", not to the value alone. If a name occurs twice,
// emplace keeps the first entry.
std::map<std::string, std::string> by_name(const std::vector<std::string>& entries) {
  std::map<std::string, std::string> found;
  for (const std::string& entry : entries) found.emplace(name_of(entry), entry);
  return found;
}

// Variables of this process the tests below set and remove again.
class RunEnvironment : public ::testing::Test {
 protected:
  // Each value repeats its variable's name, so a value that ends up under the wrong name is
  // noticed. Snapshots taken in a test body already contain these four.
  void SetUp() override {
    for (const char* name : {"RUN_TEST_INHERITED", "RUN_TEST_DROPPED", "RUN_TEST_REPLACED", "RUN_TEST_READDED"}) {
      set_own_variable(name, std::string("inherited ") + name);
    }
  }
  // Runs even when an assertion ends the test early, so the next test does not inherit these
  // variables.
  void TearDown() override {
    for (const char* name : {"RUN_TEST_INHERITED", "RUN_TEST_DROPPED", "RUN_TEST_REPLACED", "RUN_TEST_READDED"}) {
      set_own_variable(name, std::nullopt);
    }
  }
};

TEST_F(RunEnvironment, AddsRemovesAndLetsTheLastValueWin) {
  const std::vector<std::string> before = own_environment();
  // The child reports the names in the order given here, which is the order of the expected text
  // below; the order of the env() and unset() calls does not show in it.
  process::Command command =
      child({"env", "RUN_TEST_INHERITED", "RUN_TEST_DROPPED", "RUN_TEST_REPLACED", "RUN_TEST_READDED", "RUN_TEST_ADDED",
             "RUN_TEST_TWICE", "RUN_TEST_ODD", "RUN_TEST_EMPTY", "RUN_TEST_WIDE", "RUN_TEST_NEVER_SET"});
  command.env("RUN_TEST_ADDED", "added value")
      .env("RUN_TEST_REPLACED", "replaced value")
      .env("RUN_TEST_TWICE", "first")
      .env("RUN_TEST_TWICE", "second")
      .env("RUN_TEST_ODD", "a=b;c d\"e\\")
      .env("RUN_TEST_EMPTY", "")
      .env("RUN_TEST_WIDE", "ü 日本")
      .unset("RUN_TEST_DROPPED")
      .env("RUN_TEST_READDED", "set after all")
      .unset("RUN_TEST_READDED")  // an unset after env() still leaves the added value
      .unset("RUN_TEST_NEVER_SET");
  const process::Finished finished = process::run(command.time_limit(60s));
  ASSERT_EQ(finished.exit_code, 0) << describe(finished);
  EXPECT_EQ(finished.stdout_bytes,
            "RUN_TEST_INHERITED=inherited RUN_TEST_INHERITED\n"
            "RUN_TEST_DROPPED unset\n"
            "RUN_TEST_REPLACED=replaced value\n"
            "RUN_TEST_READDED=set after all\n"
            "RUN_TEST_ADDED=added value\n"
            "RUN_TEST_TWICE=second\n"
            "RUN_TEST_ODD=a=b;c d\"e\\\n"
            "RUN_TEST_EMPTY=\n"
            "RUN_TEST_WIDE=ü 日本\n"
            "RUN_TEST_NEVER_SET unset\n");
  // Compares the entries as an ordered list, so a variable added, lost, changed or moved in this
  // process would all fail.
  EXPECT_EQ(own_environment(), before) << "expected this process's environment to stay as it was";
  EXPECT_EQ(std::getenv("RUN_TEST_ADDED"), nullptr) << "an added variable leaked into this process";
}

// Works out the expected environment from a snapshot of this process's own, applies the same
// removal and replacement to it, and then looks up each entry in what the child reported.
TEST_F(RunEnvironment, EveryOtherInheritedVariableReachesTheChildUnchanged) {
  const std::vector<std::string> before = own_environment();
  process::Command command = child({"environment"});
  command.unset("RUN_TEST_DROPPED").env("RUN_TEST_REPLACED", "replaced\nvalue");
  const process::Finished finished = process::run(command.time_limit(60s));
  ASSERT_EQ(finished.exit_code, 0) << describe(finished);

  std::map<std::string, std::string> expected = by_name(before);
  expected.erase("RUN_TEST_DROPPED");
  // The map holds whole entries, so the name is repeated in the value. The line break inside it
  // checks that a value of several lines arrives in one piece.
  expected["RUN_TEST_REPLACED"] = "RUN_TEST_REPLACED=replaced\nvalue";
  // Splitting at NUL rather than at line ends keeps the replaced value, which contains a line
  // break, as one entry.
  const std::map<std::string, std::string> seen = by_name(support::split_at_nul(finished.stdout_bytes));
  // Looks up one name at a time instead of comparing the maps, so variables the child has besides
  // these do not fail here and each missing or changed one is reported by itself.
  for (const auto& [name, entry] : expected) {
    const auto found = seen.find(name);
    EXPECT_TRUE(found != seen.end() && found->second == entry)
        << "expected the child to see " << entry << ", saw " << (found == seen.end() ? "nothing" : found->second);
  }
  EXPECT_FALSE(seen.contains("RUN_TEST_DROPPED")) << "a removed variable reached the child";
#ifndef _WIN32
  // Nothing besides (Wine adds variables of its own to every program).
  EXPECT_EQ(seen.size(), expected.size()) << "expected the child to see only this process's variables";
#endif
}

}  // namespace
