// A program that cannot be started, or a command that cannot be passed on,
// is an error of the call, never a child that fails.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <system_error>

#include "process/run.hpp"
#include "support/scratch_directory.hpp"

using ::testing::HasSubstr;

namespace {

namespace fs = std::filesystem;

class RunStartFailure : public ::testing::Test {
 protected:
  void SetUp() override {
    directory_ = scratch_.path();
    not_executable_ = directory_ / "not-executable";
    std::ofstream(not_executable_) << "#!/bin/sh\nexit 0\n";
    fs::permissions(not_executable_, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  }

  // Runs `program` and expects a std::system_error with `expected` that names it.
  static void expect_start_error(const fs::path& program, std::errc expected) {
    try {
      const process::Finished finished = process::run(process::Command(program));
      ADD_FAILURE() << "expected starting " << program << " to fail with " << std::make_error_code(expected).message()
                    << ", but it ran with exit code "
                    << (finished.exit_code ? std::to_string(*finished.exit_code) : "absent");
    } catch (const std::system_error& error) {
      EXPECT_EQ(error.code(), expected) << "starting " << program << ": " << error.what();
      EXPECT_THAT(std::string(error.what()), HasSubstr(program.string()))
          << "expected the message to name " << program << ", saw: " << error.what();
    }
  }

  support::ScratchDirectory scratch_{"process-start-"};
  fs::path directory_;
  fs::path not_executable_;
};

TEST_F(RunStartFailure, MissingProgram) {
  expect_start_error(directory_ / "missing", std::errc::no_such_file_or_directory);
}

TEST_F(RunStartFailure, FileWithoutExecutePermission) {
  expect_start_error(not_executable_, std::errc::permission_denied);
}

TEST_F(RunStartFailure, Directory) { expect_start_error(directory_, std::errc::permission_denied); }

TEST_F(RunStartFailure, BareNameIsNotLookedUpOnThePath) {
  // "sh" exists on the path, but not in the working directory.
  ASSERT_FALSE(fs::exists("sh")) << "this test needs a working directory without a file named sh";
  expect_start_error("sh", std::errc::no_such_file_or_directory);
}

struct RejectedCommand {
  const char* what;
  std::function<process::Command()> make;
  const char* message_part;
};

void PrintTo(const RejectedCommand& c, std::ostream* out) { *out << c.what; }

class RunRejectsCommand : public ::testing::TestWithParam<RejectedCommand> {};

TEST_P(RunRejectsCommand, WithAMessageNamingTheFault) {
  const RejectedCommand& rejected = GetParam();
  try {
    process::run(rejected.make());
    ADD_FAILURE() << rejected.what << ": expected std::invalid_argument, but the command ran";
  } catch (const std::invalid_argument& error) {
    EXPECT_THAT(std::string(error.what()), HasSubstr(rejected.message_part))
        << rejected.what << ": expected the message to contain \"" << rejected.message_part
        << "\", saw: " << error.what();
  }
}

using namespace std::string_literals;

INSTANTIATE_TEST_SUITE_P(
    Faults, RunRejectsCommand,
    ::testing::Values(
        RejectedCommand{"NUL in the program", [] { return process::Command("/bin/s\0h"s); }, "NUL"},
        RejectedCommand{"NUL in an argument", [] { return process::Command("/bin/true").arg("a\0b"s); }, "argument 1"},
        RejectedCommand{"empty variable name", [] { return process::Command("/bin/true").env("", "x"); }, "empty"},
        RejectedCommand{"'=' in a variable name", [] { return process::Command("/bin/true").env("A=B", "x"); },
                        "\"A=B\""},
        RejectedCommand{"NUL in a value", [] { return process::Command("/bin/true").env("NAME", "x\0y"s); },
                        "\"NAME\""},
        RejectedCommand{"negative time limit",
                        [] { return process::Command("/bin/true").time_limit(std::chrono::milliseconds(-1)); },
                        "-1 ms"}));

}  // namespace
