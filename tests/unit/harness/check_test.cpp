// Failure texts of the check helpers: what a failed case reports.
#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>

#include "harness/check.hpp"

namespace {

// The message a failed check ended the case with, or nothing when it did not end it.
template <class Check>
std::optional<std::string> failure_of(Check&& check) {
  try {
    check();
  } catch (const harness::CaseFailure& failure) {
    EXPECT_STREQ(failure.what(), failure.message().c_str());
    return failure.message();
  }
  return std::nullopt;
}

TEST(CheckTest, FailAndCheckReportExactlyTheirMessage) {
  EXPECT_EQ(failure_of([] { harness::fail("the inbox was wiped"); }), "the inbox was wiped");
  EXPECT_EQ(failure_of([] { harness::check(false, "expected exit code 0, got 1"); }), "expected exit code 0, got 1");
  EXPECT_EQ(failure_of([] { harness::check(true, "never shown"); }), std::nullopt);
}

TEST(CheckTest, CheckEqShowsBothValuesWithAndWithoutMessage) {
  EXPECT_EQ(failure_of([] { harness::check_eq(1, 2); }), "assertion `left == right` failed\n  left: 1\n right: 2");
  EXPECT_EQ(failure_of([] { harness::check_eq(std::string("got"), "want", "stdout differs"); }),
            "assertion `left == right` failed: stdout differs\n  left: \"got\"\n right: \"want\"");
  EXPECT_EQ(failure_of([] { harness::check_eq(3, 3, "never shown"); }), std::nullopt);
}

TEST(CheckTest, CheckNeShowsBothValues) {
  EXPECT_EQ(failure_of([] { harness::check_ne(std::string("same"), "same", "paths must differ"); }),
            "assertion `left != right` failed: paths must differ\n  left: \"same\"\n right: \"same\"");
  EXPECT_EQ(failure_of([] { harness::check_ne(true, true); }),
            "assertion `left != right` failed\n  left: true\n right: true");
  EXPECT_EQ(failure_of([] { harness::check_ne(1, 2); }), std::nullopt);
}

TEST(CheckTest, CheckEqShowsOptionalsAsValueOrNullopt) {
  EXPECT_EQ(failure_of([] { harness::check_eq(std::optional<std::string>("dir"), std::nullopt); }),
            "assertion `left == right` failed\n  left: \"dir\"\n right: nullopt");
  EXPECT_EQ(failure_of([] { harness::check_eq(std::optional<int>(), std::optional<int>(42)); }),
            "assertion `left == right` failed\n  left: nullopt\n right: 42");
}

TEST(CheckTest, CheckEqComparesMixedSignednessByValue) {
  // -1 converted to unsigned would equal the largest unsigned value.
  EXPECT_NE(failure_of([] { harness::check_eq(-1, 4294967295u); }), std::nullopt);
  EXPECT_EQ(failure_of([] { harness::check_eq(2, 2u); }), std::nullopt);
}

TEST(CheckTest, ShowQuotesTextsWithCStyleEscapes) {
  struct Row {
    std::string text;
    std::string shown;
  };
  const Row rows[] = {
      {"plain", "\"plain\""},
      {"say \"hi\"", "\"say \\\"hi\\\"\""},
      {"back\\slash", "\"back\\\\slash\""},
      {"line\nbreak\r\ttab", "\"line\\nbreak\\r\\ttab\""},
      {std::string("nul\0esc\x1b del\x7f", 13), "\"nul\\x00esc\\x1b del\\x7f\""},
      {"caf\xc3\xa9", "\"caf\xc3\xa9\""},  // UTF-8 stays readable
      {"", "\"\""},
  };
  for (const Row& row : rows) EXPECT_EQ(harness::show(row.text), row.shown) << "for " << row.shown;
}

TEST(CheckTest, ShowFormatsOtherValuesReadably) {
  EXPECT_EQ(harness::show('a'), "'a'");
  EXPECT_EQ(harness::show('\''), "'\\''");
  EXPECT_EQ(harness::show('\n'), "'\\n'");
  EXPECT_EQ(harness::show(static_cast<unsigned char>(200)), "200");  // a number, not a raw byte
  EXPECT_EQ(harness::show(static_cast<signed char>(-3)), "-3");
  EXPECT_EQ(harness::show(static_cast<const char*>(nullptr)), "nullptr");
  EXPECT_EQ(harness::show("literal"), "\"literal\"");
  EXPECT_EQ(harness::show(std::string_view("view")), "\"view\"");
  EXPECT_EQ(harness::show(std::optional<std::string_view>("in")), "\"in\"");
  EXPECT_EQ(harness::show(std::nullopt), "nullopt");
  EXPECT_EQ(harness::show(false), "false");
  EXPECT_EQ(harness::show(-42), "-42");
}

TEST(CheckTest, ExpectErrorCodeAppendsTheSystemsText) {
  const std::error_code missing = std::make_error_code(std::errc::no_such_file_or_directory);
  EXPECT_EQ(failure_of([&] { harness::expect(missing, "failed to copy test binary"); }),
            "failed to copy test binary: " + missing.message());
  EXPECT_EQ(failure_of([] { harness::expect(std::error_code(), "never shown"); }), std::nullopt);
}

TEST(CheckTest, ExpectStepTurnsSystemErrorIntoItsMessage) {
  const std::error_code denied = std::make_error_code(std::errc::permission_denied);
  EXPECT_EQ(failure_of([&] {
              harness::expect([&]() -> int { throw std::system_error(denied, "detail not shown"); },
                              "failed to run quib");
            }),
            "failed to run quib: " + denied.message());
}

TEST(CheckTest, ExpectStepPassesResultsAndOtherErrorsThrough) {
  EXPECT_EQ(harness::expect([] { return 7; }, "unused"), 7);
  harness::expect([] {}, "a step without a result is fine");
  EXPECT_THROW(harness::expect([]() -> int { throw std::runtime_error("not a system error"); }, "unused"),
               std::runtime_error);
}

}  // namespace
