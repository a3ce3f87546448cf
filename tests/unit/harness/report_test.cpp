// The report formats: pretty and terse text, colour, JSON and JUnit XML.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <optional>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include "harness/check.hpp"
#include "harness/main.hpp"
#include "harness/registry.hpp"
#include "harness_run.hpp"

using ::testing::HasSubstr;
using ::testing::Not;

namespace harness_test {
namespace {

// The function has to stay on the next line, in one line with its harness::fail call. The text
// reports are compared with this number, so anything put in between breaks them.
const std::uint32_t two_lines_line = __LINE__ + 1;
std::optional<std::string> fails_on_two_lines() { harness::fail("expected 0\nsaw 1"); }
// How the text reports point at that failure.
const std::string two_lines_at = std::string(__FILE__) + ":" + std::to_string(two_lines_line) + ":\n";

// Markup characters, control characters, a raw tab and CR, bytes that are not
// UTF-8 (a stray byte, a cut sequence, an overlong '/', a surrogate) and a
// four-byte character that is.
const std::string nasty_message = std::string("<&>\"' bell\x07 nul") + '\0' +
                                  " tab\tcr\r bad\xff\xc3 end over\xc0\xaf sur\xed\xa0\x80 ok\xf0\x9f\x98\x80";
std::optional<std::string> fails_nastily() { harness::fail(nasty_message); }

// One case for each outcome, plus d_filtered, which passes unless a test filters it out. b_fails
// is added before a_passes so that reports in name order differ from registration order.
harness::Registry mixed_registry() {
  harness::Registry registry;
  registry.add(make_case("b_fails", &fails_on_two_lines));
  registry.add(make_case("a_passes"));
  registry.add(make_ignored_case("c_ignored", "needs a fixture"));
  registry.add(make_case("d_filtered"));
  return registry;
}

// Replaces the elapsed time, the one part of the summary that varies. The pattern wants exactly
// two decimals, so a time printed in another form stays in the text and fails the comparison.
std::string without_duration(const std::string& text) {
  return std::regex_replace(text, std::regex("finished in [0-9]+\\.[0-9]{2}s"), "finished in <t>");
}

// One test thread makes the order of the result lines fixed. The ignored case is counted in
// "running 3 tests" and reported first; d_filtered is only in the filtered-out count. The second
// line of the message is indented by four spaces.
TEST(ReportTest, PrettyReportsEachCaseThenFailuresThenSummary) {
  const HarnessRun run = run_harness(mixed_registry(), {"--test-threads", "1", "--skip", "d_"});
  EXPECT_EQ(run.status, harness::exit_failed);
  EXPECT_EQ(without_duration(run.out),
            "running 3 tests\n"
            "test c_ignored ... ignored, needs a fixture\n"
            "test a_passes ... ok\n"
            "test b_fails ... FAILED\n"
            "\n"
            "failures:\n"
            "\n"
            "---- b_fails ----\n" +
                two_lines_at +
                "expected 0\n    saw 1\n"
                "\n"
                "failures:\n"
                "    b_fails\n"
                "\n"
                "test result: FAILED. 1 passed; 1 failed; 1 ignored; 1 filtered out; finished in <t>\n"
                "\n");
  EXPECT_EQ(run.err, "");
}

// The filter drops the other three cases, so the ignored one counts as filtered out and not as
// ignored. With a single case the header says "1 test", and with no failure both failure sections
// are left out.
TEST(ReportTest, PrettySummarySaysOkWhenNothingFailed) {
  const HarnessRun run = run_harness(mixed_registry(), {"a_passes"});
  EXPECT_EQ(run.status, harness::exit_all_passed);
  EXPECT_EQ(without_duration(run.out),
            "running 1 test\n"
            "test a_passes ... ok\n"
            "\n"
            "test result: ok. 1 passed; 0 failed; 0 ignored; 3 filtered out; finished in <t>\n"
            "\n");
}

TEST(ReportTest, TerseShowsOneMarkPerCase) {
  for (const std::string quiet : {"-q", "--quiet", "--format=terse"}) {
    const HarnessRun run = run_harness(mixed_registry(), {quiet, "--test-threads", "1"});
    EXPECT_EQ(run.status, harness::exit_failed);
    const std::string out = without_duration(run.out);
    // The marks are i for c_ignored, then a dot for a_passes, F for b_fails and a dot for
    // d_filtered, which runs here. Cutting at the failures heading leaves only the header and the
    // marks.
    EXPECT_EQ(out.substr(0, out.find("\n\nfailures:")), "running 4 tests\ni.F.");
    EXPECT_THAT(out, HasSubstr("---- b_fails ----\n" + two_lines_at + "expected 0\n    saw 1\n"));
    EXPECT_THAT(out, HasSubstr("test result: FAILED. 2 passed; 1 failed; 1 ignored; 0 filtered out;"));
  }
}

TEST(ReportTest, ColourOnlyWhenAskedOrOnATerminalWithoutNoColor) {
  const std::string green_ok = "\x1b[32mok\x1b[0m";
  struct Row {
    std::string color;
    harness::Console console;
    bool coloured;
  };
  // "auto" gives colour only when stdout is a terminal and NO_COLOR is not set. "always" and
  // "never" override both, as the last two rows show.
  const Row rows[] = {
      {"auto", {.stdout_is_terminal = false, .no_color = false}, false},
      {"auto", {.stdout_is_terminal = true, .no_color = false}, true},
      {"auto", {.stdout_is_terminal = true, .no_color = true}, false},
      {"always", {.stdout_is_terminal = false, .no_color = true}, true},
      {"never", {.stdout_is_terminal = true, .no_color = false}, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE("--color " + row.color + ", terminal " + std::to_string(row.console.stdout_is_terminal) +
                 ", NO_COLOR " + std::to_string(row.console.no_color));
    harness::RunEnvironment environment;
    environment.console = row.console;
    const HarnessRun run = run_harness(mixed_registry(), {"--color", row.color, "--test-threads=1"}, environment);
    // Comparing with row.coloured checks both directions: the coloured "ok" must be there when it
    // is expected and absent otherwise.
    EXPECT_EQ(run.out.find("test a_passes ... " + green_ok + "\n") != std::string::npos, row.coloured) << run.out;
    // Without colour not one escape byte may appear, in the summary as little as in the result
    // lines.
    EXPECT_EQ(run.out.find('\x1b') != std::string::npos, row.coloured) << run.out;
    if (row.coloured) {
      EXPECT_THAT(run.out, HasSubstr("test b_fails ... \x1b[31mFAILED\x1b[0m\n"));
      EXPECT_THAT(run.out, HasSubstr("test c_ignored ... \x1b[33mignored\x1b[0m, needs a fixture\n"));
      EXPECT_THAT(run.out, HasSubstr("test result: \x1b[31mFAILED\x1b[0m. "));
    }
  }
}

TEST(ReportTest, JsonIsOneValidDocumentWhateverTheMessagesHold) {
  harness::Registry registry = mixed_registry();
  registry.add(make_case("e_nasty", &fails_nastily));
  const HarnessRun run = run_harness(registry, {"--format", "json", "--skip", "d_"});
  EXPECT_EQ(run.status, harness::exit_failed);
  const nlohmann::json report = json_report(run);
  ASSERT_TRUE(report.is_object()) << run.out;
  // Five cases are registered: a_passes passes, b_fails and e_nasty fail, c_ignored is ignored and
  // d_filtered is skipped. The array below therefore has four entries, without the filtered one.
  EXPECT_EQ(report.at("passed"), 1);
  EXPECT_EQ(report.at("failed"), 2);
  EXPECT_EQ(report.at("ignored"), 1);
  EXPECT_EQ(report.at("filtered_out"), 1);
  EXPECT_TRUE(report.at("duration_s").is_number());

  const auto& cases = report.at("cases");
  ASSERT_EQ(cases.size(), 4u);
  // In name order, whatever order they finished in.
  EXPECT_EQ(cases[0].at("name"), "a_passes");
  EXPECT_EQ(cases[0].at("outcome"), "passed");
  EXPECT_TRUE(cases[0].at("message").is_null());
  EXPECT_EQ(cases[1].at("name"), "b_fails");
  EXPECT_EQ(cases[1].at("outcome"), "failed");
  EXPECT_EQ(cases[1].at("message"), "expected 0\nsaw 1");
  EXPECT_EQ(cases[2].at("name"), "c_ignored");
  EXPECT_EQ(cases[2].at("outcome"), "ignored");
  EXPECT_EQ(cases[2].at("reason"), "needs a fixture");
  EXPECT_EQ(cases[3].at("name"), "e_nasty");
  // Valid parts survive; the invalid bytes become U+FFFD.
  const std::string message = cases[3].at("message");
  // rfind from position 0 tests for a prefix. The literal stops just before the message's NUL
  // byte, which a C string could not carry.
  EXPECT_EQ(message.rfind("<&>\"' bell\x07 nul", 0), 0u) << message;
  EXPECT_THAT(message, HasSubstr("bad\xEF\xBF\xBD"));
  EXPECT_THAT(message, HasSubstr(" end"));
  // The ignored case has a numeric duration as well, although it never ran.
  for (const auto& entry : cases) EXPECT_TRUE(entry.at("duration_s").is_number());
}

// A small well-formedness check for the XML the harness writes: balanced
// tags, quoted attributes, known entities only, no characters XML 1.0 forbids.
std::optional<std::string> xml_problem(std::string_view xml) {
  // Names of the elements that are still open, innermost last. An end tag must match the last one,
  // and the list must be empty at the end of the document.
  std::vector<std::string> open;
  // Checks both the text between tags and the attribute part of a tag, and returns the first
  // problem or nothing.
  auto bad_character_data = [](std::string_view text) -> std::optional<std::string> {
    for (std::size_t i = 0; i < text.size(); ++i) {
      const auto c = static_cast<unsigned char>(text[i]);
      if (c == '<') return "raw '<' in character data";
      if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') return "control character " + std::to_string(c);
      if (c == '&') {
        // An entity runs from '&' to the next ';'. In "x & y" there is no ';', so it is
        // unterminated; a name outside the known list is refused even when it is terminated.
        const std::size_t end = text.find(';', i);
        if (end == std::string_view::npos) return "unterminated entity";
        const std::string_view entity = text.substr(i, end - i + 1);
        static const std::regex known("&(amp|lt|gt|quot|apos|#[0-9]+|#x[0-9a-fA-F]+);");
        if (!std::regex_match(entity.begin(), entity.end(), known)) return "unknown entity " + std::string(entity);
      }
    }
    return std::nullopt;
  };
  if (!xml.starts_with("<?xml version=\"1.0\" encoding=\"UTF-8\"?>")) return "no XML declaration";
  xml.remove_prefix(xml.find("?>") + 2);
  bool seen_root = false;
  // Each pass takes the text up to the next '<', then the tag up to the next '>', and removes both
  // from the front of the view.
  while (!xml.empty()) {
    const std::size_t lt = xml.find('<');
    // When no '<' is left, substr takes the whole rest, so the text after the last tag is checked
    // before the loop ends.
    if (auto problem = bad_character_data(xml.substr(0, lt))) return problem;
    if (lt == std::string_view::npos) break;
    // The first '>' ends the tag even inside quotes, so the checker depends on attribute values
    // having it written as &gt;, as the JUnit report does.
    const std::size_t gt = xml.find('>', lt);
    if (gt == std::string_view::npos) return "unterminated tag";
    std::string_view tag = xml.substr(lt + 1, gt - lt - 1);
    xml.remove_prefix(gt + 1);
    if (tag.starts_with('/')) {
      // The test for an empty list has to come first, since back() needs an element.
      if (open.empty() || open.back() != tag.substr(1)) return "unbalanced </" + std::string(tag.substr(1)) + ">";
      open.pop_back();
      continue;
    }
    // An element such as <b x="1"/> loses its slash here and goes through the same name and
    // attribute checks, but it is not pushed, as no end tag will follow.
    const bool empty_element = tag.ends_with('/');
    if (empty_element) tag.remove_suffix(1);
    const std::string name(tag.substr(0, tag.find(' ')));
    // An element that starts while nothing is open is a root. The first one is allowed, a second
    // one is an error.
    if (open.empty() && seen_root) return "second root element <" + name + ">";
    seen_root = true;
    // Attributes: name="value" pairs, values without raw '"' or '<'.
    std::string_view attributes = tag.substr(std::min(tag.size(), name.size()));
    static const std::regex attribute_list("( [a-z_]+=\"[^\"<]*\")*");
    // The whole attribute part must match. In x="say "hi"" the value ends at the second quote, and
    // what follows is not a space and a new name, so the tag is refused.
    if (!std::regex_match(attributes.begin(), attributes.end(), attribute_list)) {
      return "malformed attributes in <" + name + ">";
    }
    if (auto problem = bad_character_data(attributes)) return problem;
    if (!empty_element) open.push_back(name);
  }
  if (!open.empty()) return "unclosed <" + open.back() + ">";
  if (!seen_root) return "no root element";
  return std::nullopt;
}

// Guards the checker itself, since one that accepted everything would make the JUnit test below
// worthless. One good document is followed by crossed tags, a bare '&', a quote inside a value, a
// control character and an unclosed element.
TEST(ReportTest, XmlCheckerCatchesBrokenDocuments) {
  const std::string head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
  EXPECT_EQ(xml_problem(head + "<a><b x=\"1\"/>t &amp; &#10;</a>\n"), std::nullopt);
  EXPECT_NE(xml_problem(head + "<a><b></a></b>"), std::nullopt);
  EXPECT_NE(xml_problem(head + "<a>x & y</a>"), std::nullopt);
  EXPECT_NE(xml_problem(head + "<a x=\"say \"hi\"\"/>"), std::nullopt);
  EXPECT_NE(xml_problem(head + "<a>bell\x07</a>"), std::nullopt);
  EXPECT_NE(xml_problem(head + "<a>"), std::nullopt);
}

TEST(ReportTest, JunitIsWellFormedAndEscapesMessages) {
  harness::Registry registry = mixed_registry();
  registry.add(make_case("e_nasty", &fails_nastily));
  const HarnessRun run = run_harness(registry, {"--format", "junit", "--skip", "d_"});
  EXPECT_EQ(run.status, harness::exit_failed);
  EXPECT_EQ(xml_problem(run.out), std::nullopt) << run.out;

  const std::string& xml = run.out;
  EXPECT_THAT(xml, HasSubstr("<testsuites>"));
  // The totals cover a_passes, b_fails, c_ignored and e_nasty. The filtered d_filtered is left out
  // of them, and the ignored case counts as skipped.
  EXPECT_THAT(xml, HasSubstr("<testsuite name=\"suite_under_test\" tests=\"4\" failures=\"2\" errors=\"0\" "
                             "skipped=\"1\" time=\""));
  EXPECT_THAT(xml, HasSubstr("<testcase name=\"a_passes\" classname=\"suite_under_test\" time=\""));
  EXPECT_THAT(xml, HasSubstr("<skipped message=\"needs a fixture\"/>"));
  // The message attribute holds the first line, the element text all of it
  // after the position of the failed check.
  EXPECT_THAT(xml, HasSubstr("<failure message=\"expected 0\">" + std::string(__FILE__) + ":"));
  EXPECT_THAT(xml, HasSubstr(":\nexpected 0\nsaw 1\n</failure>"));
  // Markup escaped; the control characters and the bytes that are not UTF-8
  // replaced; the carriage return kept as a reference.
  EXPECT_THAT(xml, HasSubstr("&lt;&amp;&gt;&quot;&apos; bell\xEF\xBF\xBD nul\xEF\xBF\xBD tab\tcr&#13; "
                             "bad\xEF\xBF\xBD\xEF\xBF\xBD end over\xEF\xBF\xBD\xEF\xBF\xBD sur"));
  // In the attribute the tab is a reference, while the element text keeps it raw. An XML parser
  // turns a raw tab in an attribute value into a space, so only the reference preserves it.
  EXPECT_THAT(xml, HasSubstr("message=\"&lt;&amp;&gt;&quot;&apos; bell\xEF\xBF\xBD nul\xEF\xBF\xBD tab&#9;cr&#13; "));
  EXPECT_THAT(xml, HasSubstr(" ok\xf0\x9f\x98\x80\n</failure>"));
  // None of these fragments occurs in the replacement character's bytes EF BF BD or in the valid
  // F0 9F 98 80, so neither of those can set off a false match. "\xc3 " includes the space that
  // followed the cut sequence.
  for (const std::string_view not_utf8 : {"\xff", "\xc3 ", "\xc0", "\xaf", "\xed\xa0"}) {
    // PrintToString shows the fragment in escaped form, so a failure message does not itself print
    // bytes that are not UTF-8.
    EXPECT_THAT(xml, Not(HasSubstr(not_utf8))) << testing::PrintToString(std::string(not_utf8));
  }
}

}  // namespace
}  // namespace harness_test
