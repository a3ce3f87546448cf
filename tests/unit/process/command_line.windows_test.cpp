// The command line built from an argument vector: written out for a few
// telling cases here; that the C runtime splits it back is checked against a
// real child in run.windows_test.cpp.
#include "command_line.windows.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using process::detail::command_line;

struct Case {
  const char* name;
  std::wstring argument;
  std::wstring written;
};

class CommandLine : public ::testing::TestWithParam<Case> {};

TEST_P(CommandLine, QuotesOnlyWhatTheRuntimeWouldSplitOrUnescape) {
  EXPECT_EQ(command_line(L"C:\\p.exe", {GetParam().argument}), L"\"C:\\p.exe\" " + GetParam().written);
}

const std::vector<Case> cases = {
    {"plain", L"plain", L"plain"},
    {"empty", L"", L"\"\""},
    {"space", L"two words", L"\"two words\""},
    {"tab", L"tab\there", L"\"tab\there\""},
    {"backslash", L"a\\b", L"a\\b"},                   // backslashes before no quote stay single
    {"quotes", L"say \"hi\"", L"\"say \\\"hi\\\"\""},  // a quote is escaped
    {"backslash_quote", L"a\\\"b",
     L"\"a\\\\\\\"b\""},  // backslashes before a quote are doubled, then the quote escaped
    {"trailing_backslash", L"dir with space\\", L"\"dir with space\\\\\""},  // doubled before the closing quote
    {"share", L"\\\\server\\share", L"\\\\server\\share"},
};
INSTANTIATE_TEST_SUITE_P(Table, CommandLine, ::testing::ValuesIn(cases),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

TEST(CommandLineProgram, IsQuotedWholeAndArgumentsFollowInOrder) {
  EXPECT_EQ(command_line(L"C:\\Program Files\\p.exe", {L"a", L"b c"}), L"\"C:\\Program Files\\p.exe\" a \"b c\"");
}

}  // namespace
