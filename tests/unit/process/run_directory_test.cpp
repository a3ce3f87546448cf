// A command's working directory is the child's alone.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <system_error>

#include "process/run.hpp"
#include "run_child.hpp"
#include "support/scratch_directory.hpp"
#include "support/text.hpp"

using ::testing::HasSubstr;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using process_test::child;
using process_test::describe;

// The space and the non-ASCII letters in the scratch name make the test also cover how the path is
// converted on its way to the child and back.
TEST(RunInDirectory, ChildStartsThereAndThisProcessStaysWhereItWas) {
  const support::ScratchDirectory scratch("run dir ünï 日本 ");
#ifdef _WIN32
  const fs::path directory = scratch.path();
#else
  const fs::path directory = fs::canonical(scratch.path());  // as getcwd() gives it, links resolved
#endif
  const fs::path before = fs::current_path();
  const process::Finished finished = process::run(child({"cwd"}).in_directory(directory).time_limit(60s));
  ASSERT_EQ(finished.exit_code, 0) << describe(finished);
  const std::string& seen = finished.stdout_bytes;
  // The child's bytes are taken as UTF-8 through u8string; a path built from a plain std::string
  // would be read in the system's code page on Windows.
  EXPECT_EQ(fs::path(std::u8string(seen.begin(), seen.end())), directory);
  EXPECT_EQ(fs::current_path(), before) << "expected this process's working directory unchanged";
}

// The scratch directory exists but "gone" is never created in it, so only the last part of the
// path is missing. A run that returns at all is a failure, and an exception of another type
// escapes the handler and fails the test too.
TEST(RunInDirectory, AMissingDirectoryFailsTheStartNamingTheProgram) {
  const support::ScratchDirectory scratch("run-missing-");
  try {
    const process::Finished finished = process::run(child({"cwd"}).in_directory(scratch.path() / "gone"));
    ADD_FAILURE() << "expected the start to fail, but it ran: " << describe(finished);
  } catch (const std::system_error& error) {
    // Comparing with std::errc goes by the portable condition, so the system's own error number
    // need not be the same on each platform.
    EXPECT_EQ(error.code(), std::errc::no_such_file_or_directory) << error.what();
    EXPECT_THAT(error.what(), HasSubstr(support::path_text(process_test::run_child_program)))
        << "expected the message to name the program";
#ifdef _WIN32
    // Where the system's error alone would blame the program.
    EXPECT_THAT(error.what(), HasSubstr("gone")) << "expected the message to name the directory";
#endif
  }
}

}  // namespace
