// POSIX only: execute permission, and a relative program path taken from
// the child's working directory (Windows takes it from this process's).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include "child_helpers.hpp"
#include "process/run.hpp"
#include "support/scratch_directory.hpp"

using ::testing::HasSubstr;

namespace {

namespace fs = std::filesystem;
using process_test::describe;

// GoogleTest builds a new fixture for each test, so the program files one test writes are not seen
// by the other.
class RunStart : public ::testing::Test {
 protected:
  support::ScratchDirectory scratch_{"process-start-"};
};

TEST_F(RunStart, AFileWithoutExecutePermissionIsRefused) {
  const fs::path program = scratch_.path() / "not-executable";
  std::ofstream(program) << "#!/bin/sh\nexit 0\n";
  // Replaces the mode with 0640. No one has an execute bit, so even root is refused.
  fs::permissions(program, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  try {
    const process::Finished finished = process::run(process::Command(program));
    // Reached only if the run returns. An exception of another type leaves the test body, which
    // GoogleTest also counts as a failure.
    ADD_FAILURE() << "expected the start to fail, but it ran: " << describe(finished);
  } catch (const std::system_error& error) {
    EXPECT_EQ(error.code(), std::errc::permission_denied) << error.what();
    EXPECT_THAT(error.what(), HasSubstr(program.string())) << "expected the message to name the program";
  }
}

TEST_F(RunStart, ARelativeProgramPathIsTakenFromTheWorkingDirectory) {
  // The directory is entered before the program is looked up.
  const fs::path directory = scratch_.path();
  // The temporary stream closes at the end of the statement, so the script is complete, and no
  // longer open for writing, when it is started.
  std::ofstream(directory / "here.sh") << "#!/bin/sh\necho here\n";
  fs::permissions(directory / "here.sh", fs::perms::owner_all);
  // The file is written only in the scratch directory, so a lookup from this process's own working
  // directory would not find it.
  const process::Finished finished = process::run(process::Command("./here.sh").in_directory(directory));
  EXPECT_EQ(finished.exit_code, 0) << describe(finished);
  EXPECT_EQ(finished.stdout_bytes, "here\n") << describe(finished);
}

}  // namespace
