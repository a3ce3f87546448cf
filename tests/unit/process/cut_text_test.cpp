// The runner's bound on a text it reports (a left process's command line).
#include "cut_text.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

struct CutCase {
  const char* what;
  std::string text;
  std::size_t bound;
  std::string expected;
};

class CutText : public ::testing::TestWithParam<CutCase> {};

TEST_P(CutText, KeepsAWholeTextOrCutsItBeforeAnySplitSequence) {
  const CutCase& c = GetParam();
  const std::string cut = process::detail::cut_text(c.text, c.bound);
  EXPECT_EQ(cut, c.expected) << c.what;
  EXPECT_LE(cut.size(), c.bound) << c.what;
}

INSTANTIATE_TEST_SUITE_P(Bounds, CutText,
                         ::testing::Values(CutCase{"fits", "sleep 300", 9, "sleep 300"}, CutCase{"empty", "", 0, ""},
                                           CutCase{"one byte over", "sleep 3000", 9, "sleep ..."},
                                           // "é" is two bytes: a cut after its first would leave half of it.
                                           CutCase{"split sequence", "ab\xC3\xA9xyz", 6, "ab..."},
                                           CutCase{"whole sequence kept", "ab\xC3\xA9xyzw", 7, "ab\xC3\xA9..."},
                                           // A four-byte sequence, cut after each of its bytes.
                                           CutCase{"four-byte sequence", "a\xF0\x9F\x98\x80zzzz", 7, "a..."},
                                           CutCase{"bound below the ellipsis", "sleep 300", 2, ".."},
                                           CutCase{"bound zero", "sleep", 0, ""}),
                         [](const ::testing::TestParamInfo<CutCase>& info) {
                           std::string name = info.param.what;
                           for (char& c : name) {
                             if (c == ' ' || c == '-') c = '_';
                           }
                           return name;
                         });

}  // namespace
