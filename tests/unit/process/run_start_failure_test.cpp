// A program that cannot be started, or a command that cannot be passed on,
// is an error of the call, by type, never a child that fails.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <system_error>

#include "process/run.hpp"
#include "run_child.hpp"
#include "support/scratch_directory.hpp"
#include "support/text.hpp"

using ::testing::HasSubstr;

namespace {

namespace fs = std::filesystem;
using process_test::describe;

// Runs `program` and expects a std::system_error that names it, with
// `expected` when given.
void expect_start_error(const fs::path& program, std::optional<std::errc> expected) {
  // The 60 s limit matters only if the program starts after all. Only std::system_error is caught:
  // any other type escapes to the test and fails it.
  try {
    const process::Finished finished = process::run(process::Command(program).time_limit(std::chrono::seconds(60)));
    ADD_FAILURE() << "expected starting " << program << " to fail, but it ran: " << describe(finished);
  } catch (const std::system_error& error) {
    // Without an expected code any system error will do, but its message must still name the
    // program.
    if (expected) {
      EXPECT_EQ(error.code(), *expected) << "starting " << program << ": " << error.what();
    }
    EXPECT_THAT(error.what(), HasSubstr(support::path_text(program)))
        << "expected the message to name " << program << ", saw: " << error.what();
  }
}

// Sets this process's PATH to one directory while it lives.
class PathOnly {
 public:
  explicit PathOnly(const fs::path& directory) {
    const char* const old = std::getenv("PATH");
    // Copied before PATH changes, since changing the environment may invalidate the pointer getenv
    // returned. An unset PATH leaves `old_` without a value, which keeps it distinct from one set
    // to an empty string.
    if (old != nullptr) old_ = old;
    process_test::set_own_variable("PATH", support::path_text(directory));
  }
  // PATH is shared by the whole process, so nested objects must end in reverse order, or the wrong
  // value is left in place.
  ~PathOnly() { process_test::set_own_variable("PATH", old_); }
  PathOnly(const PathOnly&) = delete;
  PathOnly& operator=(const PathOnly&) = delete;

 private:
  std::optional<std::string> old_;
};

class RunStartFailure : public ::testing::Test {
 protected:
  support::ScratchDirectory scratch_{"run start "};
};

TEST_F(RunStartFailure, MissingProgram) {
  expect_start_error(scratch_.path() / "no such program.exe", std::errc::no_such_file_or_directory);
}

TEST_F(RunStartFailure, Directory) {
#ifdef _WIN32
  // Wine refuses it as an invalid handle rather than as access denied.
  expect_start_error(scratch_.path(), std::nullopt);
#else
  // The path exists, so the error is about access and not about a missing file.
  expect_start_error(scratch_.path(), std::errc::permission_denied);
#endif
}

TEST_F(RunStartFailure, FileThatIsNoProgram) {
  const fs::path text = scratch_.path() / "text.exe";
  std::ofstream(text) << "not a program\n";
  // With every owner permission given, only the content can stop the start. The text has no `#!`
  // line, and the run must report that rather than hand the file to a shell, as some exec
  // functions do.
  fs::permissions(text, fs::perms::owner_all);
  expect_start_error(text, std::errc::executable_format_error);
}

TEST_F(RunStartFailure, BareNameIsNotLookedUpOnThePath) {
  // A program on the path, but not in the working directory.
  const fs::path name = "on-path-only" + process_test::run_child_program.extension().string();
  // The copy is a working program, so a lookup on PATH would start it and the test would fail.
  fs::copy_file(process_test::run_child_program, scratch_.path() / name);
  // A relative name is resolved against the working directory, where a file of that name could
  // rightly be started.
  ASSERT_FALSE(fs::exists(name)) << "this test needs a working directory without " << name;
  // Has to live until expect_start_error returns; PATH is put back when the test body ends.
  const PathOnly path(scratch_.path());
  expect_start_error(name, std::errc::no_such_file_or_directory);
}

// `make` is a function so that the command is built inside the test body, not while the case list
// is set up.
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
    // Building and running share the try block, so the case passes whether a setter of the command
    // or the run itself throws.
    process::run(rejected.make());
    ADD_FAILURE() << rejected.what << ": expected std::invalid_argument, but the command ran";
  } catch (const std::invalid_argument& error) {
    EXPECT_THAT(error.what(), HasSubstr(rejected.message_part))
        << rejected.what << ": expected the message to contain \"" << rejected.message_part
        << "\", saw: " << error.what();
  }
}

using namespace std::string_literals;

// A command that would run, but for the fault each case adds.
process::Command valid() { return process_test::child({"exit", "0"}); }

// The `s` literals keep their full length: "a\0b"s has three characters, where a plain literal
// turned into a string would stop at the NUL and lose the fault. That argument is number 3 because
// valid() already passes "exit" and "0".
INSTANTIATE_TEST_SUITE_P(
    Faults, RunRejectsCommand,
    ::testing::Values(
        RejectedCommand{"NUL in the program",
                        [] { return process::Command(process_test::run_child_program.string() + "\0x"s); }, "NUL"},
        RejectedCommand{"NUL in an argument", [] { return valid().arg("a\0b"s); }, "argument 3"},
        RejectedCommand{"empty variable name", [] { return valid().env("", "x"); }, "empty"},
        RejectedCommand{"'=' in a variable name", [] { return valid().env("A=B", "x"); }, "\"A=B\""},
        RejectedCommand{"NUL in a value", [] { return valid().env("NAME", "x\0y"s); }, "\"NAME\""},
        RejectedCommand{"negative time limit", [] { return valid().time_limit(std::chrono::milliseconds(-1)); },
                        "-1 ms"},
        RejectedCommand{"output cap of 0", [] { return valid().cap_output(0); }, "0 bytes"}));

}  // namespace
