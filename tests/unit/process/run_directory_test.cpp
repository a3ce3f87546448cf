// A command's working directory is the child's alone.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cerrno>
#include <cstring>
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
using process_test::shell;

class RunInDirectory : public ::testing::Test {
 protected:
  void SetUp() override { directory_ = fs::canonical(scratch_.path()); }
  support::ScratchDirectory scratch_{"process-directory-"};
  fs::path directory_;
};

TEST_F(RunInDirectory, ChildStartsThereAndThisProcessStaysWhereItWas) {
  const fs::path before = fs::current_path();
  const process::Finished finished = process::run(shell("pwd -P").in_directory(directory_));
  ASSERT_EQ(finished.exit_code, 0) << describe(finished);
  EXPECT_EQ(finished.stdout_bytes, directory_.string() + "\n");
  EXPECT_EQ(fs::current_path(), before) << "expected this process's working directory unchanged";
}

TEST_F(RunInDirectory, RelativeProgramPathIsTakenFromThere) {
  // The directory is entered before the program is looked up.
  {
    std::ofstream script(directory_ / "here.sh");
    script << "#!/bin/sh\necho here\n";
  }
  fs::permissions(directory_ / "here.sh", fs::perms::owner_all);
  const process::Finished finished = process::run(process::Command("./here.sh").in_directory(directory_));
  EXPECT_EQ(finished.exit_code, 0) << describe(finished);
  EXPECT_EQ(finished.stdout_bytes, "here\n") << describe(finished);
}

TEST_F(RunInDirectory, MissingDirectoryFailsTheStartNamingTheProgram) {
  try {
    const process::Finished finished = process::run(process::Command("/bin/true").in_directory(directory_ / "gone"));
    ADD_FAILURE() << "expected the start to fail, but it ran: " << describe(finished);
  } catch (const std::system_error& error) {
    EXPECT_EQ(error.code(), std::errc::no_such_file_or_directory) << error.what();
    EXPECT_THAT(std::string(error.what()), HasSubstr("/bin/true"))
        << "expected the message to name the program, saw: " << error.what();
  }
}

}  // namespace
