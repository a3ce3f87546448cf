// The Windows command line built from an argument vector, checked against
// the C runtime's splitting rules (a real child checks them against the
// runtime itself: tests/quib_windows).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "handoff/command_line.hpp"

namespace {

// One argument vector and the exact line it must become. Most lines are raw strings, so their
// backslashes stand as they appear on the command line.
struct QuotingCase {
  // Becomes part of the test's name, so it must be unique in its table and hold only letters,
  // digits and underscores.
  const char* name;
  std::vector<std::string> arguments;
  std::string line;
};

class Quoting : public ::testing::TestWithParam<QuotingCase> {};

// Checks both directions: the exact text pins the quoting style, and splitting it again proves
// that no argument was changed, joined or lost.
TEST_P(Quoting, BuildsTheLineThatSplitsBackIntoTheArguments) {
  const QuotingCase& example = GetParam();
  const std::string line = handoff::windows_command_line(example.arguments);
  EXPECT_EQ(line, example.line);
  EXPECT_EQ(handoff::split_windows_command_line(line), example.arguments) << "line: " << line;
}

INSTANTIATE_TEST_SUITE_P(
    Handoff, Quoting,
    ::testing::Values(
        QuotingCase{"plain", {"C:\\q\\quib.exe", "poll", "x"}, R"("C:\q\quib.exe" poll x)"},
        QuotingCase{"program_with_spaces", {"C:\\Program Files\\quib.exe"}, R"("C:\Program Files\quib.exe")"},
        QuotingCase{"space", {"p", "a b"}, R"("p" "a b")"}, QuotingCase{"tab", {"p", "a\tb"}, "\"p\" \"a\tb\""},
        QuotingCase{"empty", {"p", "", "x"}, R"("p" "" x)"}, QuotingCase{"quote", {"p", "a\"b"}, R"("p" "a\"b")"},
        QuotingCase{"backslashes_alone_stay", {"p", "a\\\\b\\"}, R"("p" a\\b\)"},
        QuotingCase{"backslash_before_quote", {"p", "a\\\"b"}, R"("p" "a\\\"b")"},
        QuotingCase{"trailing_backslash_quoted", {"p", "a b\\"}, R"("p" "a b\\")"},
        QuotingCase{
            "trailing_backslashes_quoted", {"p", "C:\\Program Files\\x\\\\"}, R"("p" "C:\Program Files\x\\\\")"},
        QuotingCase{"only_quotes", {"p", "\"\""}, R"("p" "\"\"")"},
        QuotingCase{"non_ascii_letters", {"p", "caf\xC3\xA9 \xC3\xBC"}, "\"p\" \"caf\xC3\xA9 \xC3\xBC\""}),
    [](const ::testing::TestParamInfo<QuotingCase>& info) { return std::string(info.param.name); });

// The reverse table: a given line and the arguments it must split into, including lines the
// quoting table does not produce.
struct SplittingCase {
  const char* name;
  const char* line;
  std::vector<std::string> arguments;
};

class Splitting : public ::testing::TestWithParam<SplittingCase> {};

// The runtime's documented examples, so the oracle above is itself right.
TEST_P(Splitting, FollowsTheRuntimeRules) {
  EXPECT_EQ(handoff::split_windows_command_line(GetParam().line), GetParam().arguments);
}

INSTANTIATE_TEST_SUITE_P(
    Handoff, Splitting,
    ::testing::Values(
        SplittingCase{"quoted_words", R"(p "a b c" d e)", {"p", "a b c", "d", "e"}},
        SplittingCase{"escaped_quote", R"(p "ab\"c" "\\" d)", {"p", "ab\"c", "\\", "d"}},
        SplittingCase{"backslashes_not_before_quote", R"(p a\\\b d"e f"g h)", {"p", "a\\\\\\b", "de fg", "h"}},
        SplittingCase{"odd_backslashes_before_quote", R"(p a\\\"b c d)", {"p", "a\\\"b", "c", "d"}},
        SplittingCase{"even_backslashes_before_quote", R"(p a\\\\"b c" d e)", {"p", "a\\\\b c", "d", "e"}},
        SplittingCase{"program_name_takes_no_escapes", R"("C:\a b\"x y)", {"C:\\a b\\x", "y"}},
        SplittingCase{"doubled_quote_inside_quotes", R"(p "a""b")", {"p", "a\"b"}}),
    [](const ::testing::TestParamInfo<SplittingCase>& info) { return std::string(info.param.name); });

}  // namespace
