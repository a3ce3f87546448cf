// Arguments reach the program exactly as given, with no shell in between.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "child_helpers.hpp"
#include "process/run.hpp"
#include "support/text.hpp"

namespace {

using process_test::describe;
using support::split_at_nul;

TEST(RunArguments, ProgramPathIsArgumentZero) {
  // The child's own command line, as the kernel holds it.
  const process::Finished finished = process::run(process::Command("/bin/cat").arg("/proc/self/cmdline"));
  ASSERT_EQ(finished.exit_code, 0) << describe(finished);
  EXPECT_EQ(split_at_nul(finished.stdout_bytes), (std::vector<std::string>{"/bin/cat", "/proc/self/cmdline"}));
}

TEST(RunArguments, ArgumentsPassVerbatim) {
  const std::vector<std::string> awkward = {
      "two words",
      "\"double quoted\"",
      "'single quoted'",
      "",
      "$HOME",
      "*",
      "back\\slash",
      "line\nbreak",
      "-n",
      "--",
      "ünïcödé",
      " ",
  };
  // The shell only prints what it was given, one argument per NUL.
  process::Command printer("/bin/sh");
  printer.args({"-c", R"(printf '%s\0' "$@")", "sh"});
  for (const std::string& argument : awkward) printer.arg(argument);

  const process::Finished finished = process::run(printer);
  ASSERT_EQ(finished.exit_code, 0) << describe(finished);
  EXPECT_EQ(split_at_nul(finished.stdout_bytes), awkward);
}

}  // namespace
