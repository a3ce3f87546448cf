// The script behind harness_discover_tests: one ctest test per listed case.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "support/scratch_directory.hpp"

using ::testing::HasSubstr;

namespace {

namespace fs = std::filesystem;

// Runs the script in a real cmake process on the probe program and compares the text it writes;
// the generated ctest tests themselves are not run. In the ignored case's ENVIRONMENT value the
// reason's ';' turns into ',', because that property is a list in which a semicolon separates
// entries.
TEST(DiscoverTestsTest, WritesOneTestPerCaseAndDisablesIgnoredOnesWithTheirReason) {
  const support::ScratchDirectory scratch{"harness_discover_"};
  const std::string dir = scratch.path().string();
  const fs::path ctest_file = fs::path(dir) / "tests.cmake";
  // The quotes keep the shell from ending the command at the ';' between the labels. The -D
  // settings stand before -P, as cmake requires for script mode.
  const std::string command =
      std::string("\"") + CMAKE_COMMAND + "\" -D \"TEST_EXECUTABLE=" + HARNESS_INTERRUPT_PROBE +
      "\" -D TEST_TARGET=probe -D TEST_PREFIX=probe. " +
      "-D \"TEST_LABELS=suite;tsan\" -D TEST_TIMEOUT=30 -D \"CTEST_FILE=" + ctest_file.string() + "\" -P \"" +
      HARNESS_ADD_TESTS_SCRIPT + "\"";
  // Stops here on failure, since there may be no output file to read.
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  std::ifstream in(ctest_file);
  const std::string written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());

  const std::string probe = HARNESS_INTERRUPT_PROBE;
  // The cases that are not ignored: each gets an add_test with --exact, so that one ctest test
  // runs one case, followed directly by its properties.
  for (const char* name : {"a_quick", "b_quick", "c_spawns_sleep", "d_spawns_sleep", "e_sleeps_in_process"}) {
    EXPECT_THAT(written, HasSubstr("add_test([=[probe." + std::string(name) + "]=] [=[" + probe + "]=] --exact [=[" +
                                   name + "]=])\nset_tests_properties([=[probe." + name +
                                   "]=] PROPERTIES TIMEOUT 30 LABELS \"suite;tsan\")\n"))
        << name << "\n"
        << written;
  }
  // The reason holds "]=]", so its bracket grows a fence; its ';' survives.
  EXPECT_THAT(written, HasSubstr("set_tests_properties([=[probe.f_ignored]=] PROPERTIES TIMEOUT 30 DISABLED TRUE "
                                 "HARNESS_IGNORE_REASON [==[needs a fixture; not yet ]=] written]==] ENVIRONMENT "
                                 "[==[HARNESS_IGNORE_REASON=needs a fixture, not yet ]=] written]==] "
                                 "LABELS \"suite;tsan;ignored\")\n"));
}

}  // namespace
