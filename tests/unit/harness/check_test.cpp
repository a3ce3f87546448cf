// Failure texts of the check helpers: what a failed case reports.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <source_location>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "harness/check.hpp"
#include "harness/trace.hpp"

namespace {

// The message a failed check ended the case with, or nothing when it did not end it.
template <class Check>
std::optional<std::string> failure_of(Check&& check) {
  try {
    // An exception of another type passes through this helper and fails the calling test, so it
    // cannot be mistaken for a check that passed.
    check();
  } catch (const harness::CaseFailure& failure) {
    // Holds what() and message() to the same text, whichever of the two a reader of the failure
    // uses.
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

TEST(CheckTest, CheckEqShowsWhichValueWasExpectedWithAndWithoutMessage) {
  // The actual value is the first argument, yet the report prints the expected one first:
  // check_eq(1, 2) gives "expected: 2", then "actual: 1".
  EXPECT_EQ(failure_of([] { harness::check_eq(1, 2); }),
            "assertion `actual == expected` failed\n  expected: 2\n    actual: 1");
  // The two sides may differ in type, here a std::string and a literal, and both are shown quoted.
  EXPECT_EQ(failure_of([] { harness::check_eq(std::string("got"), "want", "stdout differs"); }),
            "assertion `actual == expected` failed: stdout differs\n  expected: \"want\"\n    actual: \"got\"");
  EXPECT_EQ(failure_of([] { harness::check_eq(3, 3, "never shown"); }), std::nullopt);
}

TEST(CheckTest, CheckNeShowsWhatWasNotWantedAndWhatWasSeen) {
  EXPECT_EQ(failure_of([] { harness::check_ne(std::string("same"), "same", "paths must differ"); }),
            "assertion `actual != expected` failed: paths must differ\n  expected: anything but \"same\"\n"
            "    actual: \"same\"");
  // Without a message the colon after "failed" goes too, as it does for check_eq.
  EXPECT_EQ(failure_of([] { harness::check_ne(true, true); }),
            "assertion `actual != expected` failed\n  expected: anything but true\n    actual: true");
  EXPECT_EQ(failure_of([] { harness::check_ne(1, 2); }), std::nullopt);
}

TEST(CheckTest, CheckEqShowsOptionalsAsValueOrNullopt) {
  // A bare std::nullopt works as the expected side, and a filled optional is shown as its value
  // with no wrapper around it.
  EXPECT_EQ(failure_of([] { harness::check_eq(std::optional<std::string>("dir"), std::nullopt); }),
            "assertion `actual == expected` failed\n  expected: nullopt\n    actual: \"dir\"");
  EXPECT_EQ(failure_of([] { harness::check_eq(std::optional<int>(), std::optional<int>(42)); }),
            "assertion `actual == expected` failed\n  expected: 42\n    actual: nullopt");
}

TEST(CheckTest, CheckEqComparesMixedSignednessByValue) {
  // -1 converted to unsigned would equal the largest unsigned value.
  EXPECT_NE(failure_of([] { harness::check_eq(-1, 4294967295u); }), std::nullopt);
  // Comparing by value must not turn into rejecting mixed types: equal numbers of different
  // signedness still pass.
  EXPECT_EQ(failure_of([] { harness::check_eq(2, 2u); }), std::nullopt);
}

TEST(CheckTest, ShowQuotesTextsWithCStyleEscapes) {
  struct Row {
    std::string text;
    std::string shown;
  };
  // The row with the NUL passes its length, 13, because a std::string built from the bare literal
  // would stop at the \0. Control bytes without a short escape are shown as two hex digits, so
  // byte 0 becomes \x00 and byte 0x7f becomes \x7f.
  const Row rows[] = {
      {"plain", "\"plain\""},
      {"say \"hi\"", "\"say \\\"hi\\\"\""},
      {"back\\slash", "\"back\\\\slash\""},
      {"line\nbreak\r\ttab", "\"line\\nbreak\\r\\ttab\""},
      {std::string("nul\0esc\x1b del\x7f", 13), "\"nul\\x00esc\\x1b del\\x7f\""},
      {"caf\xc3\xa9", "\"caf\xc3\xa9\""},  // UTF-8 stays readable
      {"", "\"\""},
  };
  // A failing row is named by its shown form, as the raw text may hold control bytes.
  for (const Row& row : rows) EXPECT_EQ(harness::show(row.text), row.shown) << "for " << row.shown;
}

TEST(CheckTest, ShowFormatsOtherValuesReadably) {
  // A char is quoted like a text but in single quotes, so the quote that needs escaping is the
  // single one.
  EXPECT_EQ(harness::show('a'), "'a'");
  EXPECT_EQ(harness::show('\''), "'\\''");
  EXPECT_EQ(harness::show('\n'), "'\\n'");
  EXPECT_EQ(harness::show(static_cast<unsigned char>(200)), "200");  // a number, not a raw byte
  EXPECT_EQ(harness::show(static_cast<signed char>(-3)), "-3");
  // Must be handled before the pointer is read as a text, since a null const char* has no
  // characters to walk.
  EXPECT_EQ(harness::show(static_cast<const char*>(nullptr)), "nullptr");
  EXPECT_EQ(harness::show("literal"), "\"literal\"");
  EXPECT_EQ(harness::show(std::string_view("view")), "\"view\"");
  // The optional's content goes through the same formatting as a plain value, hence the quotes.
  EXPECT_EQ(harness::show(std::optional<std::string_view>("in")), "\"in\"");
  EXPECT_EQ(harness::show(std::nullopt), "nullopt");
  EXPECT_EQ(harness::show(false), "false");
  EXPECT_EQ(harness::show(-42), "-42");
}

TEST(CheckTest, CheckStepErrorCodeAppendsTheSystemsText) {
  const std::error_code missing = std::make_error_code(std::errc::no_such_file_or_directory);
  // The expected text is built from missing.message() because its wording depends on the
  // platform's library.
  EXPECT_EQ(failure_of([&] { harness::check_step(missing, "failed to copy test binary"); }),
            "failed to copy test binary: " + missing.message());
  // A default-constructed error_code means success, so the step passes.
  EXPECT_EQ(failure_of([] { harness::check_step(std::error_code(), "never shown"); }), std::nullopt);
}

TEST(CheckTest, CheckStepTurnsSystemErrorIntoItsMessage) {
  const std::error_code denied = std::make_error_code(std::errc::permission_denied);
  EXPECT_EQ(failure_of([&] {
              // what() of this exception would also carry "detail not shown"; the report uses the
              // text of its error code alone, after the step's message.
              harness::check_step([&]() -> int { throw std::system_error(denied, "detail not shown"); },
                                  "failed to run quib");
            }),
            "failed to run quib: " + denied.message());
}

TEST(CheckTest, CheckStepPassesResultsAndOtherErrorsThrough) {
  // The callable's result is handed back, so a step can be wrapped where its value is needed.
  EXPECT_EQ(harness::check_step([] { return 7; }, "unused"), 7);
  harness::check_step([] {}, "a step without a result is fine");
  // std::system_error derives from std::runtime_error, so a handler for the base class would
  // swallow this one as well. The test keeps check_step to the narrower type.
  EXPECT_THROW(harness::check_step([]() -> int { throw std::runtime_error("not a system error"); }, "unused"),
               std::runtime_error);
}

TEST(CheckTest, ContainsAndLacksReportTheirMessageAsGiven) {
  struct Row {
    const char* what;
    // A plain function pointer is enough because the lambdas in the rows capture nothing.
    void (*check)();
    std::optional<std::string> failure;
  };
  // An empty marker counts as contained even in an empty text. The failing rows expect the message
  // alone, with nothing about the marker or text added.
  const Row rows[] = {
      {"contains, present", [] { harness::check_contains("a HANDOFF: b", "HANDOFF:", "never shown"); }, std::nullopt},
      {"contains, absent",
       [] { harness::check_contains("No quibs.", "HANDOFF:", "stderr must contain 'HANDOFF:'; got: No quibs."); },
       "stderr must contain 'HANDOFF:'; got: No quibs."},
      {"contains, case differs", [] { harness::check_contains("handoff:", "HANDOFF:", "m"); }, "m"},
      {"contains, empty marker", [] { harness::check_contains("", "", "never shown"); }, std::nullopt},
      {"lacks, absent", [] { harness::check_lacks("No quibs.", "trampoline", "never shown"); }, std::nullopt},
      {"lacks, present", [] { harness::check_lacks("HANDOFF: trampoline ->", "trampoline", "got: \x1b[31m"); },
       "got: \x1b[31m"},  // bytes of the message pass unchanged
  };
  for (const Row& row : rows) EXPECT_EQ(failure_of(row.check), row.failure) << row.what;
}

// The line of the call in each lambda, and the failure it raised.
struct Located {
  std::uint32_t line;
  // A copy, so it can be examined after the handler that caught the original has ended.
  harness::CaseFailure failure;
};

template <class Check>
Located located(std::uint32_t line, Check&& check) {
  try {
    check();
  } catch (const harness::CaseFailure& failure) {
    return {line, failure};
  }
  ADD_FAILURE() << "the check at line " << line << " did not fail";
  // Reached when the check returned normally. The test is already marked as failed, and this
  // failure merely gives the function something to return.
  return {line, harness::CaseFailure("", std::source_location::current())};
}

TEST(CheckTest, EveryCheckRecordsWhereItWasCalled) {
  const std::error_code missing = std::make_error_code(std::errc::no_such_file_or_directory);
  // __LINE__ and the check must stay on the same source line in each row. Wrapping a row would
  // make the recorded line differ from the expected one.
  const Located rows[] = {
      located(__LINE__, [] { harness::fail("x"); }),
      located(__LINE__, [] { harness::check(false, "x"); }),
      located(__LINE__, [] { harness::check_eq(1, 2); }),
      located(__LINE__, [] { harness::check_ne(1, 1, "x"); }),
      located(__LINE__, [] { harness::check_contains("a", "b", "x"); }),
      located(__LINE__, [] { harness::check_lacks("a", "a", "x"); }),
      located(__LINE__, [&] { harness::check_step(missing, "x"); }),
      located(__LINE__, [&] { harness::check_step([&] { throw std::system_error(missing); }, "x"); }),
  };
  for (const Located& row : rows) {
    EXPECT_EQ(row.failure.line(), row.line);
    // Compares the end alone, since the path the compiler records depends on how the file was
    // named to it.
    EXPECT_TRUE(row.failure.file().ends_with("check_test.cpp")) << row.failure.file();
  }
}

TEST(CheckTest, FailureKeepsTheContextInForceWhenItWasRaised) {
  // Declared outside the try block so that it is still in force in the handler, where inner has
  // already been destroyed by unwinding.
  harness::ScopedTrace outer("running quib poll");
  try {
    harness::ScopedTrace inner("in sandbox /tmp/x");
    harness::check(false, "expected exit code 0, got 1");
    // Reached if check returned instead of throwing; without it the test would pass with none of
    // the handler's expectations tried.
    FAIL() << "check did not end the case";
  } catch (const harness::CaseFailure& failure) {
    // The inner trace is gone by now; the failure still has it.
    EXPECT_EQ(harness::current_trace(), std::vector<std::string>{"running quib poll"});
    // Contexts are listed from the outermost to the innermost.
    EXPECT_EQ(failure.context(), (std::vector<std::string>{"running quib poll", "in sandbox /tmp/x"}));
    EXPECT_EQ(failure.message(), "expected exit code 0, got 1");  // the context stays out of the message
  }
  EXPECT_TRUE(failure_of([] { harness::fail("no trace here"); }).has_value());
}

}  // namespace
