// What quib accepts on its command line: the help forms, and usage errors,
// which are reported with exit code 64 before any work is done.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "quib_cli.hpp"
#include "quib_home/quib_layout.hpp"
#include "quib_home/run_report.hpp"
#include "run_matchers.hpp"

namespace quib_cli_test {
namespace {

using handoff_integration::describe;

using ::testing::HasSubstr;

// Distinct from the 1 that other tests expect from a refused duplicate listener or a failed write,
// so a caller can tell a bad command line from a run that went wrong.
constexpr int usage_exit_code = 64;

// Passes each string on as an argument of its own, so "" and "a b" stay single arguments. An empty
// list adds nothing, which gives the bare command.
process::Finished run_quib(const std::filesystem::path& home, const std::vector<std::string>& arguments) {
  process::Command command = quib_command(home);
  for (const std::string& argument : arguments) command.arg(argument);
  return process::run(command);
}

// The parameter is a whole argument list rather than one word, so that the run without arguments
// can stand beside the option forms.
class HelpForms : public ::testing::TestWithParam<std::vector<std::string>> {};

TEST_P(HelpForms, PrintBannerOnStdoutAndSucceed) {
  support::ScratchDirectory home{"quib-cli-"};
  const process::Finished run = run_quib(home.path(), GetParam());
  EXPECT_EQ(exit_code_of(run), 0) << describe(run);
  EXPECT_THAT(run, Stdout(HasSubstr("Vudedud quib messaging")));
  EXPECT_THAT(run, Stdout(HasSubstr("poll ID listen"))) << "usage missing";
  // An exact comparison: even a harmless warning on stderr fails a help form.
  EXPECT_EQ(run.stderr_bytes, "") << describe(run);
}

// Without a name generator the cases are numbered in this order, 0 to 3. Case 3, the empty list,
// is the bare command, so inserting a case before it changes its test name.
INSTANTIATE_TEST_SUITE_P(Quib, HelpForms,
                         ::testing::Values(std::vector<std::string>{"--help"}, std::vector<std::string>{"-h"},
                                           std::vector<std::string>{"help"}, std::vector<std::string>{}));

// `name` becomes the end of the test's name, so it has to be unique and may hold only letters,
// digits and underscores.
struct UsageCase {
  const char* name;
  std::vector<std::string> arguments;
  const char* problem;  // what stderr must say about it
};

class UsageErrors : public ::testing::TestWithParam<UsageCase> {};

TEST_P(UsageErrors, ExitWith64AndNameTheProblem) {
  const UsageCase& usage = GetParam();
  support::ScratchDirectory home{"quib-cli-"};
  const process::Finished run = run_quib(home.path(), usage.arguments);
  EXPECT_EQ(exit_code_of(run), usage_exit_code) << describe(run);
  EXPECT_THAT(run, Stderr(HasSubstr(usage.problem))) << "stderr names the problem";
  // The usage text goes to stderr here and to stdout for the help forms. A script that captures
  // stdout therefore gets nothing from a command it mistyped.
  EXPECT_THAT(run, Stderr(HasSubstr("usage:")));
  EXPECT_EQ(run.stdout_bytes, "") << describe(run);
  // Nothing may be created for a command line that was refused.
  EXPECT_FALSE(std::filesystem::exists(quib_layout::product_home(home.path())))
      << "product home created by a refused command line; " << describe(run);
}

// The cases follow the command line from left to right: command, id, mode, options. Bytes are
// named by unsigned value: the first byte of the two-byte é is 0xc3, 12 * 16 + 3 = 195, where a
// signed char would give -61. Interval messages must echo the text as typed; the overflowing
// number does not fit in 64 bits, so a message built from a converted value could not match. 86401
// is one second more than a day, while 86400 is used as a working interval by the failed-output
// tests.
INSTANTIATE_TEST_SUITE_P(
    Quib, UsageErrors,
    ::testing::Values(
        UsageCase{"unknown_command", {"frobnicate"}, "unknown command 'frobnicate'"},
        UsageCase{"list_with_argument", {"list", "extra"}, "takes no arguments"},
        UsageCase{"missing_id", {"poll"}, "missing the quib id"},
        UsageCase{"id_with_slash", {"poll", "a/b", "listen", "--once"}, "found '/'"},
        UsageCase{"id_dot_dot", {"poll", "..", "listen", "--once"}, "must not be '..'"},
        UsageCase{"id_dot", {"poll", ".", "listen", "--once"}, "must not be '.'"},
        UsageCase{"id_empty", {"poll", "", "listen", "--once"}, "quib id is empty"},
        UsageCase{"id_129_bytes", {"poll", std::string(129, 'a'), "listen", "--once"}, "129 bytes"},
        UsageCase{"id_with_space", {"poll", "a b", "listen", "--once"}, "byte 32"},
        UsageCase{"id_not_ascii", {"poll", "caf\xc3\xa9", "listen", "--once"}, "byte 195"},
        // An id that reads as an option is no id, even a known option.
        UsageCase{"id_help_option", {"poll", "--help", "listen", "--once"}, "must not begin with '-'"},
        UsageCase{"id_short_option", {"poll", "-x", "listen", "--once"}, "must not begin with '-'"},
        UsageCase{"missing_mode", {"poll", "x"}, "missing the mode 'listen'"},
        UsageCase{"unknown_mode", {"poll", "x", "shout"}, "unknown mode 'shout'"},
        UsageCase{"interval_zero", {"poll", "x", "listen", "--pulse-interval", "0"}, "got '0'"},
        UsageCase{"interval_over_a_day", {"poll", "x", "listen", "--pulse-interval", "86401"}, "got '86401'"},
        UsageCase{"interval_not_a_number", {"poll", "x", "listen", "--pulse-interval", "abc"}, "got 'abc'"},
        UsageCase{"interval_negative", {"poll", "x", "listen", "--pulse-interval", "-1"}, "got '-1'"},
        UsageCase{"interval_with_sign", {"poll", "x", "listen", "--pulse-interval", "+5"}, "got '+5'"},
        UsageCase{"interval_fraction", {"poll", "x", "listen", "--pulse-interval", "1.5"}, "got '1.5'"},
        UsageCase{"interval_overflowing",
                  {"poll", "x", "listen", "--pulse-interval", "99999999999999999999999"},
                  "got '99999999999999999999999'"},
        UsageCase{"interval_missing_value",
                  {"poll", "x", "listen", "--once", "--pulse-interval"},
                  "--pulse-interval needs a number"},
        UsageCase{"unknown_option", {"poll", "x", "listen", "--loud"}, "unknown option '--loud'"},
        UsageCase{"repeated_once", {"poll", "x", "listen", "--once", "--once"}, "--once given more than once"},
        UsageCase{"repeated_interval",
                  {"poll", "x", "listen", "--pulse-interval", "1", "--pulse-interval", "2"},
                  "--pulse-interval given more than once"}),
    [](const ::testing::TestParamInfo<UsageCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quib_cli_test
