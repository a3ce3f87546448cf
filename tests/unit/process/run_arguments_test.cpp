// Arguments reach the program exactly as given, after the program's own
// path, with no shell or command-line splitting changing a byte.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "process/run.hpp"
#include "run_child.hpp"
#include "support/scratch_directory.hpp"
#include "support/text.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using process_test::child;
using process_test::describe;
using support::split_at_nul;

// Takes the path as UTF-8 on every platform, where path.string() on Windows would convert to the
// narrow code page and could lose letters. The char8_t units are copied one by one into a
// std::string, so the result can be compared with the bytes the child wrote.
std::string utf8(const fs::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

// The way back: a std::string handed straight to fs::path would be read in the native narrow
// encoding on Windows, so "ï" could become two other letters. A u8string is always read as UTF-8.
fs::path utf8_path(const std::string& text) { return fs::path(std::u8string(text.begin(), text.end())); }

struct ArgumentsCase {
  const char* what;
  std::vector<std::string> arguments;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// ArgumentsCase; without it a failure would print the parameter as raw bytes.
void PrintTo(const ArgumentsCase& c, std::ostream* out) { *out << c.what; }

class RunArguments : public ::testing::TestWithParam<ArgumentsCase> {};

TEST_P(RunArguments, ReachTheChildExactlyAsGivenAfterTheProgramPath) {
  const ArgumentsCase& c = GetParam();
  // The two leading words are instructions to the child: write its own argv[0], then every
  // argument after "args", each ended by a NUL. The case's arguments must therefore come last.
  process::Command command = child({"argv0", "args"});
  for (const std::string& argument : c.arguments) command.arg(argument);
  const process::Finished finished = process::run(command.time_limit(60s));
  ASSERT_EQ(finished.exit_code, 0) << c.what << ": " << describe(finished);
  // The program's path comes first even with no arguments, so the case "none" expects a list of
  // one. An empty argument still adds its NUL, so one that was dropped makes the list shorter.
  std::vector<std::string> expected{utf8(process_test::run_child_program)};
  expected.insert(expected.end(), c.arguments.begin(), c.arguments.end());
  EXPECT_EQ(split_at_nul(finished.stdout_bytes), expected) << c.what;
}

// No name generator is given, so the tests are numbered and the label appears only in messages. In
// a Windows command line the two backslashes before the quote in a\\"b become five: doubled to
// four, plus one to escape the quote.
INSTANTIATE_TEST_SUITE_P(Arguments, RunArguments,
                         ::testing::Values(ArgumentsCase{"none", {}},
                                           // What a shell would expand or split, and what a command line must
                                           // quote or escape for the C runtime to split it back: quotes,
                                           // backslashes before a quote and at the end, empty arguments.
                                           ArgumentsCase{"awkward",
                                                         {"plain",
                                                          "",
                                                          "two words",
                                                          " ",
                                                          "\t",
                                                          "x\ty",
                                                          "line\nbreak",
                                                          "\"",
                                                          "\"\"",
                                                          "\"double quoted\"",
                                                          "'single quoted'",
                                                          "a\"b",
                                                          "a\\b",
                                                          "a\\\\b",
                                                          "a\\\"b",
                                                          "a\\\\\"b",
                                                          "trailing\\",
                                                          "trailing\\\\",
                                                          "with space\\",
                                                          "\\\\server\\share\\",
                                                          "$HOME",
                                                          "%PATH%",
                                                          "*",
                                                          "^&|<>",
                                                          "-",
                                                          "-n",
                                                          "--",
                                                          "ünïcödé",
                                                          "日本語 テキスト",
                                                          ""}}));

TEST(RunProgram, RunsFromAPathWithSpacesAndNonAsciiLetters) {
  const support::ScratchDirectory directory("run prog ü ");
  // The extension is kept because Windows knows a program by its .exe; elsewhere it is normally
  // empty.
  const fs::path copy =
      directory.path() / utf8_path("chïld copy" + process_test::run_child_program.extension().string());
  fs::copy_file(process_test::run_child_program, copy);
  // Built from the copy directly, since child() would start the original program.
  process::Command command(copy);
  command.args({"argv0", "args", "x"});
  const process::Finished finished = process::run(command.time_limit(60s));
  EXPECT_EQ(finished.exit_code, 0) << describe(finished);
  // Seeing the copy's path as argv[0] shows that the path arrived unsplit. The extra parentheses
  // keep the macro from taking the comma inside the braces as an argument separator.
  EXPECT_EQ(split_at_nul(finished.stdout_bytes), (std::vector<std::string>{utf8(copy), "x"}));
}

}  // namespace
