// The report reader accepts the one-document shape and the one-event-per-line
// shape alike, and refuses anything else with the line it choked on.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "suite_report.hpp"

namespace suite_report {
namespace {

// Null and text values are crossed over the two cases, so each optional member is seen both set
// and unset, and a mix-up of message and reason would show.
TEST(SuiteReport, ReadsTheOneDocumentShape) {
  // The raw strings join into one line, as the reader needs. The duration and the totals are extra
  // members it must pass over.
  const std::vector<CaseReport> cases =
      read(R"({"cases":[{"name":"a","outcome":"failed","message":"boom","reason":null,"duration_s":0.1},)"
           R"({"name":"b","outcome":"ignored","message":null,"reason":"later"}],"passed":0,"failed":1})"
           "\n");
  // Fatal on purpose: with fewer cases the indexing below would run past the end.
  ASSERT_EQ(cases.size(), 2u);
  EXPECT_EQ(cases[0].name, "a");
  EXPECT_EQ(cases[0].outcome, "failed");
  EXPECT_EQ(cases[0].message, "boom");
  // A JSON null reads the same as a missing member.
  EXPECT_EQ(cases[0].reason, std::nullopt);
  EXPECT_EQ(cases[1].outcome, "ignored");
  EXPECT_EQ(cases[1].message, std::nullopt);
  EXPECT_EQ(cases[1].reason, "later");
}

TEST(SuiteReport, ReadsOneEventPerLineAndSkipsOtherEvents) {
  // The text also covers a line holding only a carriage return, a case without message or reason,
  // an unknown "location" member and a last line with no newline.
  const std::vector<CaseReport> cases = read(
      "{\"event\":\"start\",\"cases\":2}\n"  // a start event's count is no case list
      "{\"event\":\"case\",\"name\":\"a\",\"outcome\":\"failed\",\"message\":\"line one\\nline two\","
      "\"location\":\"x.cpp:3\"}\n"
      "\r\n"
      "{\"event\":\"case\",\"name\":\"b\",\"outcome\":\"interrupted\"}\n"
      "{\"event\":\"summary\",\"passed\":0,\"failed\":1}");
  ASSERT_EQ(cases.size(), 2u);
  // The break is a JSON escape in the text, so it survives the cut into lines and becomes a real
  // newline only when the string is decoded.
  EXPECT_EQ(cases[0].message, "line one\nline two");
  EXPECT_EQ(cases[1].name, "b");
  EXPECT_EQ(cases[1].outcome, "interrupted");
  // Compares addresses: find must return the element in the vector, not a copy.
  EXPECT_EQ(find(cases, "b"), &cases[1]);
  EXPECT_EQ(find(cases, "c"), nullptr);
}

// The third row has a good first line and a broken second, which pins both the line count and that
// an earlier good document does not save the report.
TEST(SuiteReport, RefusesWhatIsNotAReport) {
  const struct {
    const char* text;
    // A part of the expected message, not all of it, so rows can leave out the dumped JSON.
    const char* says;
  } refused[] = {
      {"", "the report is empty"},
      {"running 17 tests\n", "report line 1 is not JSON: running 17 tests"},
      {"{\"event\":\"start\"}\n{\"cases\":", "report line 2 is not JSON"},
      {"[1,2]", "report line 1: expected a JSON object"},
      {R"({"cases":{"name":"a"}})", "expected an \"event\" or a \"cases\" array"},
      {R"({"passed":3})", "expected an \"event\" or a \"cases\" array"},
      {R"({"event":"case","name":"a"})", "expected a case with string \"name\" and \"outcome\""},
  };
  for (const auto& entry : refused) {
    try {
      read(entry.text);
      // Non-fatal, so the remaining rows still run. An exception of another type would not be
      // caught below and would end the test as failed.
      ADD_FAILURE() << "accepted: " << entry.text;
    } catch (const std::runtime_error& error) {
      EXPECT_THAT(error.what(), ::testing::HasSubstr(entry.says)) << "for " << entry.text;
    }
  }
}

TEST(SuiteListing, ReadsTheNamesTheIgnoredMarkTheReasonAndWhetherItRunsQuib) {
  // The two cases have opposite values for both booleans, so swapping "ignored" and
  // "runs_under_test" would fail. The file and line members are ignored by the reader.
  const std::vector<ListedCase> cases = read_listing(
      R"({"event":"listed","name":"a","ignored":true,"runs_under_test":false,"reason":"later","file":"a.cpp","line":3})"
      "\n"
      R"({"event":"listed","name":"b","ignored":false,"runs_under_test":true,"reason":null,"file":"b.cpp","line":9})"
      "\n");
  ASSERT_EQ(cases.size(), 2u);
  EXPECT_EQ(cases[0].name, "a");
  EXPECT_TRUE(cases[0].ignored);
  EXPECT_EQ(cases[0].reason, "later");
  EXPECT_FALSE(cases[0].runs_quib);
  EXPECT_EQ(cases[1].name, "b");
  EXPECT_FALSE(cases[1].ignored);
  EXPECT_EQ(cases[1].reason, std::nullopt);
  EXPECT_TRUE(cases[1].runs_quib);
}

// A failing check on listed cases names them instead of dumping their bytes.
TEST(SuiteListing, ACaseShowsAsItsName) {
  // The fourth member is left out and takes its default of false, so no quib mark is printed.
  EXPECT_EQ(::testing::PrintToString(ListedCase{"trampoline_forwards", false, std::nullopt}), "trampoline_forwards");
  // GoogleTest prints a vector element by element through PrintTo. The second case is ignored
  // without a reason, so the colon goes too.
  EXPECT_EQ(::testing::PrintToString(std::vector<ListedCase>{{"a", true, "later"}, {"b", true, std::nullopt}}),
            "{ a (ignored: later), b (ignored) }");
  EXPECT_EQ(::testing::PrintToString(ListedCase{"trampoline_forwards", false, std::nullopt, true}),
            "trampoline_forwards (runs quib)");
}

// The rows fail one step at a time: no document, no JSON, the wrong event, then a missing or
// wrongly typed member. The "got {" part shows that the refused object is quoted in the message.
TEST(SuiteListing, RefusesWhatIsNotAListing) {
  const struct {
    const char* text;
    const char* says;
  } refused[] = {
      {"", "the listing is empty"},
      {"a: test\n", "listing line 1 is not JSON: a: test"},
      {R"({"event":"case","name":"a","outcome":"passed"})", "listing line 1: expected a \"listed\" event"},
      {R"({"event":"listed","name":"a"})", "expected a listed case with string \"name\" and booleans \"ignored\""},
      {R"({"event":"listed","name":"a","ignored":false})", "and \"runs_under_test\", got {"},
      {R"({"event":"listed","name":"a","ignored":false,"runs_under_test":"yes"})", "and \"runs_under_test\", got {"},
  };
  for (const auto& entry : refused) {
    try {
      read_listing(entry.text);
      ADD_FAILURE() << "accepted: " << entry.text;
    } catch (const std::runtime_error& error) {
      EXPECT_THAT(error.what(), ::testing::HasSubstr(entry.says)) << "for " << entry.text;
    }
  }
}

}  // namespace
}  // namespace suite_report
