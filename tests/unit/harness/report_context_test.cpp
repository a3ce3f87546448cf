// Where a failure was raised and the context in force then, in every report
// format; and what a child's control bytes become in the text reports.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

#include "harness/case_record.hpp"
#include "harness/check.hpp"
#include "harness/main.hpp"
#include "harness/trace.hpp"
#include "harness/warning.hpp"
#include "harness_run.hpp"

using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::Not;

namespace harness_test {
namespace {

// The + 4 counts down to the harness::check call in fails_in_context. Adding or removing a line
// between here and that call makes check_line wrong, and the position comparisons in the text,
// JSON and JUnit tests fail with it.
const std::uint32_t check_line = __LINE__ + 4;
std::optional<std::string> fails_in_context() {
  harness::ScopedTrace outer("running quib poll");
  harness::ScopedTrace inner("sandbox <home>");
  harness::check(false, "expected exit code 0, got 1");
  return std::nullopt;
}

// Throws an ordinary exception with one trace in scope here and another in the caller. Both are
// unwound before the harness can report the error, and the report must still list them, outermost
// first.
void throws_deep() {
  harness::ScopedTrace inner("copying quib.exe");
  throw std::runtime_error("disk full");
}
std::optional<std::string> throws_in_context() {
  harness::ScopedTrace outer("making the install directory");
  throws_deep();
  return std::nullopt;
}

// An error handled inside the case leaves no context behind for a later one.
std::optional<std::string> handles_then_throws() {
  // The first trace is unwound by an exception that is caught, and the second ends with its own
  // block. The logic_error is thrown with neither in scope, so its report must show no context at
  // all.
  try {
    harness::ScopedTrace trace("first attempt");
    throw std::runtime_error("handled");
  } catch (const std::runtime_error&) {
  }
  { harness::ScopedTrace trace("second attempt"); }
  throw std::logic_error("not handled");
}

// The letter prefixes fix the name order, which lets the JSON test address the cases as 0, 1 and
// 2.
harness::Registry context_registry() {
  harness::Registry registry;
  registry.add(make_case("a_check", &fails_in_context));
  registry.add(make_case("b_throws", &throws_in_context));
  registry.add(make_case("c_handled", &handles_then_throws));
  return registry;
}

// The position line that text reports put above a failed check's message: file, line number, a
// colon and a line break.
const std::string at = std::string(__FILE__) + ":" + std::to_string(check_line) + ":\n";

TEST(ReportContextTest, TextReportsPointAtTheCheckAndShowTheContextUnderTheMessage) {
  for (const char* format : {"pretty", "terse"}) {
    SCOPED_TRACE(format);
    const HarnessRun run = run_harness(context_registry(), {"--format", format, "--test-threads", "1"});
    EXPECT_EQ(run.status, harness::exit_failed);
    EXPECT_THAT(run.out, HasSubstr("---- a_check ----\n" + at +
                                   "expected exit code 0, got 1\n"
                                   "  context: running quib poll\n"
                                   "  context: sandbox <home>\n\n"));
    // Not a check: no position, but the context it unwound.
    EXPECT_THAT(run.out, HasSubstr("---- b_throws ----\n"
                                   "unexpected error: disk full\n"
                                   "  context: making the install directory\n"
                                   "  context: copying quib.exe\n\n"));
    // The blank line straight after the message is what shows that no context line was printed.
    EXPECT_THAT(run.out, HasSubstr("---- c_handled ----\nunexpected error: not handled\n\n"));
  }
}

// A failure that did not come from a check has null for file and line. A case without context has
// an empty array rather than null, so a reader can always iterate over it.
TEST(ReportContextTest, JsonGivesPositionAndContextAsFieldsOfTheirOwn) {
  const nlohmann::json report = json_report(run_harness(context_registry(), {"--format=json"}));
  const auto& cases = report.at("cases");
  ASSERT_EQ(cases.size(), 3u);
  EXPECT_EQ(cases[0].at("message"), "expected exit code 0, got 1");
  EXPECT_EQ(cases[0].at("file"), __FILE__);
  EXPECT_EQ(cases[0].at("line"), check_line);
  EXPECT_EQ(cases[0].at("context"), nlohmann::json({"running quib poll", "sandbox <home>"}));
  EXPECT_EQ(cases[1].at("message"), "unexpected error: disk full");
  EXPECT_TRUE(cases[1].at("file").is_null());
  EXPECT_TRUE(cases[1].at("line").is_null());
  EXPECT_EQ(cases[1].at("context"), nlohmann::json({"making the install directory", "copying quib.exe"}));
  EXPECT_EQ(cases[2].at("context"), nlohmann::json::array());
}

TEST(ReportContextTest, JunitGivesPositionAsAttributesAndContextInTheFailure) {
  const HarnessRun run = run_harness(context_registry(), {"--format=junit", "a_check"});
  EXPECT_THAT(run.out, HasSubstr("<testcase name=\"a_check\" classname=\"suite_under_test\" time=\""));
  // The message attribute leaves the position out, while the element text begins with it. Context
  // lines are not indented here as they are in the text reports, and the angle brackets of
  // "sandbox <home>" become entities.
  EXPECT_THAT(run.out, HasSubstr("\" file=\"" + std::string(__FILE__) + "\" line=\"" + std::to_string(check_line) +
                                 "\">\n      <failure message=\"expected exit code 0, got 1\">" +
                                 std::string(__FILE__) + ":" + std::to_string(check_line) +
                                 ":\nexpected exit code 0, got 1\ncontext: running quib poll\n"
                                 "context: sandbox &lt;home&gt;\n</failure>\n    </testcase>\n"));
}

std::optional<std::string> fails_with_control_bytes() {
  harness::ScopedTrace trace("ran \x1b]0;title\x07");
  // The NUL is appended as a single char because a string built from a literal stops at the first
  // NUL, which would cut off everything after it.
  harness::fail(std::string("saw \x1b[2J\x07 nul") + '\0' + " del\x7f cr\r tab\tnew\nline");
}

TEST(ReportContextTest, TextReportsEscapeControlBytesButKeepLineBreaksAndTabs) {
  harness::Registry registry;
  registry.add(make_case("noisy", &fails_with_control_bytes));
  for (const char* format : {"pretty", "terse"}) {
    SCOPED_TRACE(format);
    // Colour is off because the harness's own colour codes start with 0x1b; the checks below could
    // not tell them from a byte that leaked out of the message or the trace.
    const HarnessRun run = run_harness(registry, {"--format", format, "--color=never"});
    // Each control byte becomes a backslash, 'x' and two hex digits, so a carriage return reads
    // \x0d. The tab and the line break stay, and the text after the break is indented by four
    // spaces.
    EXPECT_THAT(run.out, HasSubstr("saw \\x1b[2J\\x07 nul\\x00 del\\x7f cr\\x0d tab\tnew\n    line\n"
                                   "  context: ran \\x1b]0;title\\x07\n"));
    EXPECT_THAT(run.out, Not(Contains('\x1b')));
    EXPECT_THAT(run.out, Not(Contains('\x07')));
    EXPECT_THAT(run.out, Not(Contains('\0')));
  }
  // JSON keeps the message byte for byte (its own escapes make it safe).
  const nlohmann::json report = json_report(run_harness(registry, {"--format=json"}));
  EXPECT_EQ(report.at("cases").at(0).at("message"),
            std::string("saw \x1b[2J\x07 nul") + '\0' + " del\x7f cr\r tab\tnew\nline");
}

std::string quoted_message;  // what fails_quoting() fails with, set by each row
// A case entry takes no arguments, so the text to fail with comes through the global above.
std::optional<std::string> fails_quoting() { harness::fail(quoted_message); }

// A backslash that a child wrote is doubled where it could pass for one of
// the report's own escapes, and only there: a Windows path reads as written.
TEST(ReportContextTest, TextReportsTellAWrittenEscapeFromAnEscapedByte) {
  // One message as the child wrote it, and the same message as the text reports must print it.
  struct Row {
    std::string message;
    std::string shown;
  };
  const Row rows[] = {
      {"real \x1b byte", "real \\x1b byte"},
      {"written \\x1b text", "written \\\\x1b text"},
      {"both \\\x1b", "both \\\\\\x1b"},
      {"windows C:\\dir\\quib.exe", "windows C:\\dir\\quib.exe"},
      {"hex-like C:\\x1y\\uabcz\\u00e9", "hex-like C:\\x1y\\uabcz\\\\u00e9"},
      {"two \\\\x41", "two \\\\\\\\x41"},
      {"ends \\", "ends \\"},
      // What some terminals act on beyond ASCII: C1 controls (U+009B starts
      // an escape sequence), bidirectional controls, a stray byte 0x9b.
      {"csi \xc2\x9b"
       "2J next \xc2\x85",
       "csi \\u009b2J next \\u0085"},
      {"rtl \xe2\x80\xae"
       "exe.txt",
       "rtl \\u202eexe.txt"},
      {"marks \xd8\x9c\xe2\x80\x8e\xe2\x80\x8f\xe2\x80\xaa\xe2\x81\xa6\xe2\x81\xa9",
       "marks \\u061c\\u200e\\u200f\\u202a\\u2066\\u2069"},
      {"stray \x9b byte", "stray \\x9b byte"},
      {"kept \xc3\xa9 \xe2\x80\x8b \xf0\x9f\x98\x80", "kept \xc3\xa9 \xe2\x80\x8b \xf0\x9f\x98\x80"},
  };
  harness::Registry registry;
  registry.add(make_case("quoting", &fails_quoting));
  for (const Row& row : rows) {
    quoted_message = row.message;
    for (const char* format : {"pretty", "terse"}) {
      const HarnessRun run = run_harness(registry, {"--format", format, "--color=never"});
      // The line breaks on both sides pin the whole line, so an extra backslash at either end of
      // the message is noticed too.
      EXPECT_THAT(run.out, HasSubstr(":\n" + row.shown + "\n")) << format << ": " << run.out;
    }
  }
}

// A leftover's command line and a kept path are a child's to choose: none of
// their lines may pass for the report's own.
std::optional<std::string> fails_leaving_forged_lines() {
  // The leak warning and the cleanup callback have to be set up before harness::fail, which ends
  // the case.
  harness::warn_leak("left: x\n\ntest result: ok. 16 passed; 0 failed");
  harness::after_case([](bool) { return std::string("kept: /tmp/x\ntest result: ok. 16 passed; 0 failed"); });
  harness::fail("broke");
}

TEST(ReportContextTest, TextReportsIndentEveryLineAChildControls) {
  harness::Registry registry;
  registry.add(make_case("forged", &fails_leaving_forged_lines));
  for (const char* format : {"pretty", "terse"}) {
    const HarnessRun run = run_harness(registry, {"--format", format, "--color=never", "--keep-failed"});
    EXPECT_THAT(run.out, HasSubstr("    test result: ok. 16 passed; 0 failed\n")) << format << ": " << run.out;
    // Steps through the start of each line: 0 first, then the position after each line break. This
    // case fails, so the report's own summary says FAILED, and a line that begins with "test
    // result: ok" can only be a forged one.
    for (std::size_t at = 0; at < run.out.size(); at = run.out.find('\n', at) + 1) {
      EXPECT_FALSE(run.out.compare(at, 15, "test result: ok") == 0) << format << ": " << run.out;
      // Without this break a last line that lacks a line break would loop for ever, because find
      // gives npos and npos + 1 wraps round to 0.
      if (run.out.find('\n', at) == std::string::npos) break;
    }
  }
}

}  // namespace
}  // namespace harness_test
