// UTF-8 to UTF-16 and back, as quib crosses the Windows API boundary.
#include <gtest/gtest.h>

#include <string>

#include "handoff/wide_text.hpp"

namespace {

struct WideCase {
  // Becomes the last part of the test's name, so it must be unique within the suite and hold only
  // letters, digits and underscores.
  const char* name;
  std::string utf8;
  std::u16string utf16;
};

class WideText : public ::testing::TestWithParam<WideCase> {};

// One row serves both directions, so it must be valid text that survives the round trip; input
// that loses information belongs in InvalidUtf8.
TEST_P(WideText, ConvertsBothWays) {
  EXPECT_EQ(handoff::utf16_from_utf8(GetParam().utf8), GetParam().utf16);
  EXPECT_EQ(handoff::utf8_from_utf16(GetParam().utf16), GetParam().utf8);
}

// The last row leaves the 16-bit range: U+1F600 takes four UTF-8 bytes and two UTF-16 units,
// 0xD83D and 0xDE00.
INSTANTIATE_TEST_SUITE_P(Handoff, WideText,
                         ::testing::Values(WideCase{"empty", "", u""}, WideCase{"ascii", "C:\\q b", u"C:\\q b"},
                                           WideCase{"two_bytes", "caf\xC3\xA9", u"caf\u00E9"},
                                           WideCase{"three_bytes", "\xE2\x82\xAC", u"\u20AC"},
                                           WideCase{"surrogate_pair", "\xF0\x9F\x98\x80", u"\U0001F600"}),
                         [](const ::testing::TestParamInfo<WideCase>& info) { return std::string(info.param.name); });

struct LossyCase {
  const char* name;
  std::string utf8;
  std::u16string utf16;
};

// Tested in one direction, because U+FFFD does not tell which bytes it replaced.
class InvalidUtf8 : public ::testing::TestWithParam<LossyCase> {};

TEST_P(InvalidUtf8, BecomesReplacementCharacters) {
  EXPECT_EQ(handoff::utf16_from_utf8(GetParam().utf8), GetParam().utf16);
}

// One broken sequence gives one U+FFFD, however many bytes it has: four for beyond_unicode, two
// for overlong. In next_lead_kept the 'a' that interrupts the sequence is still converted; its
// literal is split so that 'a' is not read as a hex digit of \x82.
INSTANTIATE_TEST_SUITE_P(Handoff, InvalidUtf8,
                         ::testing::Values(LossyCase{"stray_continuation", "a\x80z", u"a\uFFFDz"},
                                           LossyCase{"cut_short", "a\xC3", u"a\uFFFD"},
                                           LossyCase{"next_lead_kept",
                                                     "\xE2\x82"
                                                     "a",
                                                     u"\uFFFDa"},
                                           LossyCase{"overlong", "\xC0\xAF", u"\uFFFD"},
                                           LossyCase{"encoded_surrogate", "\xED\xA0\x80", u"\uFFFD"},
                                           LossyCase{"beyond_unicode", "\xF4\x90\x80\x80", u"\uFFFD"}),
                         [](const ::testing::TestParamInfo<LossyCase>& info) { return std::string(info.param.name); });

TEST(WideText, LoneSurrogateBecomesAReplacementCharacter) {
  EXPECT_EQ(handoff::utf8_from_utf16(std::u16string{u'a', char16_t{0xD800}, u'b'}),
            "a\xEF\xBF\xBD"
            "b");
  EXPECT_EQ(handoff::utf8_from_utf16(std::u16string{char16_t{0xDC00}}), "\xEF\xBF\xBD");
}

}  // namespace
