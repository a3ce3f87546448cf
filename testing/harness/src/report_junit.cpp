// One JUnit XML document when the run ends, interrupted or not.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>

#include "report.hpp"
#include "support/utf8.hpp"
#include "under_test.hpp"

namespace harness {
namespace {

constexpr std::string_view replacement = "\xEF\xBF\xBD";  // U+FFFD

// `text` as XML character data or attribute value: markup characters as
// entities; bytes that are not UTF-8 and characters XML 1.0 cannot hold
// (controls but tab, line feed and carriage return; U+FFFE, U+FFFF) as
// U+FFFD. In attributes, white space is kept as references, which parsers
// would otherwise normalise to spaces.
std::string escape(std::string_view raw, bool attribute) {
  const std::string text = support::decode_lossy(raw);
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    // Decoded text is well formed: each position starts a whole sequence.
    const std::size_t length = std::max<std::size_t>(1, support::sequence_length(std::string_view(text).substr(i)));
    const std::string_view sequence = std::string_view(text).substr(i, length);
    // The length is at least 1, so the index moves on in each pass and the loop ends even if a
    // length of 0 came back.
    i += length;
    // Both are well-formed UTF-8, so decoding alone does not rule them out; they are compared as
    // whole three-byte sequences.
    if (sequence == "\xEF\xBF\xBE" || sequence == "\xEF\xBF\xBF") {
      out += replacement;
      continue;
    }
    // The lead byte is enough to choose: in a multi-byte sequence it is 0x80 or above, matches no
    // case and reaches the default, which copies the sequence whole.
    switch (lead) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&apos;"; break;
      // A reference in text as well as in attributes, because an XML parser turns a literal
      // carriage return into a line feed.
      case '\r': out += "&#13;"; break;
      case '\n': out += attribute ? "&#10;" : "\n"; break;
      case '\t': out += attribute ? "&#9;" : "\t"; break;
      default:
        // Tab, line feed and carriage return have cases of their own above, so anything below 0x20
        // that gets here is a control to replace.
        if (lead < 0x20 || lead == 0x7f) {
          out += replacement;
        } else {
          out += sequence;
        }
        break;
    }
  }
  return out;
}

// Fixed notation with three decimals, so 1.23456 becomes "1.235" and a very short case "0.000".
std::string seconds(std::chrono::duration<double> duration) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f", duration.count());
  return text;
}

// Without a line feed, find gives npos and substr returns the whole text. The result is a view
// into the argument, which must outlive it.
std::string_view first_line(std::string_view text) { return text.substr(0, text.find('\n')); }

// Everything a reader shows of a failure: where, the message, the context
// the case had set and what --keep-failed kept.
std::string failure_body(const Outcome& outcome) {
  // The text is built raw, and callers escape the whole of it once as character data; escaping a
  // part here would encode its markup twice.
  std::string body;
  if (!outcome.file.empty()) body += std::string(outcome.file) + ":" + std::to_string(outcome.line) + ":\n";
  body += outcome.message + "\n";
  for (const std::string& context : outcome.context) body += "context: " + context + "\n";
  for (const std::string& kept : outcome.kept) body += kept + "\n";
  return body;
}

// Takes raw text for both parts and escapes them itself, so callers must not.
std::string property(std::string_view name, std::string_view value) {
  return "      <property name=\"" + escape(name, true) + "\" value=\"" + escape(value, true) + "\"/>\n";
}

// Writes nothing until finish, because the suite's opening tag carries totals that are known only
// then. start must come first: the properties are read from the RunInfo it stores.
class JunitReporter final : public Reporter {
 public:
  // The suite name is escaped once here and later inserted as it is, for the suite and for each
  // classname; a second pass would turn "&amp;" into "&amp;amp;".
  JunitReporter(std::ostream& out, std::string_view suite_name) : out_(out), suite_(escape(suite_name, true)) {}

  void start(const RunInfo& info) override { info_ = info; }
  // Nothing to collect, since finish receives all the outcomes together.
  void case_finished(const Outcome&) override {}

  void finish(const std::vector<Outcome>& outcomes, const Summary& summary) override {
    const std::string not_run_reason = summary.interrupted_by != 0
                                           ? "not run: interrupted by " + signal_name(summary.interrupted_by)
                                           : std::string("not run: the run stopped after the first failure");
    // With 2 failed and 1 flaky this is 3 when flaky cases count as failures, otherwise 2. It must
    // follow the same flag as the element chosen for a flaky case below, or the total would
    // disagree with the elements.
    const std::size_t failures = summary.failed + (summary.flaky_fails ? summary.flaky : 0);
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<testsuites>\n";
    xml += "  <testsuite name=\"" + suite_ + "\" tests=\"" + std::to_string(outcomes.size()) + "\" failures=\"" +
           std::to_string(failures) + "\" errors=\"" + std::to_string(summary.interrupted) + "\" skipped=\"" +
           std::to_string(summary.ignored + summary.not_run) + "\" time=\"" + seconds(summary.duration) + "\">\n";
    xml += suite_properties(summary);
    for (const Outcome& outcome : outcomes) {
      std::string name(outcome.name);
      // Each repetition a test of its own, or readers merge them into one.
      if (summary.repeat > 1) {
        name += " (repetition " + std::to_string(outcome.repetition) + " of " + std::to_string(summary.repeat) + ")";
      }
      xml += "    <testcase name=\"" + escape(name, true) + "\" classname=\"" + suite_ + "\" time=\"" +
             seconds(outcome.duration) + "\"";
      if (!outcome.file.empty()) {
        xml += " file=\"" + escape(outcome.file, true) + "\" line=\"" + std::to_string(outcome.line) + "\"";
      }
      // Child elements gather here first, because whether there are any decides how the testcase
      // tag is closed.
      std::string inner;
      switch (outcome.verdict) {
        case Verdict::passed: break;
        case Verdict::failed:
          inner += "      <failure message=\"" + escape(first_line(outcome.message), true) + "\">" +
                   escape(failure_body(outcome), false) + "</failure>\n";
          break;
        case Verdict::flaky: {
          const std::string passed_on = "flaky: passed on run " + std::to_string(outcome.attempts) + ": ";
          // The same flag that set the failures total: "failure" when flaky cases fail the run,
          // "flakyFailure" when they do not.
          const std::string element = summary.flaky_fails ? "failure" : "flakyFailure";
          inner += "      <" + element + " type=\"flaky\" message=\"";
          inner += escape(passed_on, true) + escape(first_line(outcome.message), true) + "\">";
          inner += escape(failure_body(outcome), false) + "</" + element + ">\n";
          break;
        }
        case Verdict::interrupted:
          inner += "      <error type=\"interrupted\" message=\"interrupted by " + signal_name(summary.interrupted_by) +
                   ": " + escape(first_line(outcome.message), true) + "\">" + escape(failure_body(outcome), false) +
                   "</error>\n";
          break;
        case Verdict::ignored:
          // A case ignored without a reason still gets the element, with an empty message.
          inner += "      <skipped message=\"" + escape(outcome.reason.value_or(""), true) + "\"/>\n";
          break;
        case Verdict::not_run: inner += "      <skipped message=\"" + not_run_reason + "\"/>\n"; break;
      }
      // Independent of the verdict: a passed case that has output gets it in the report too.
      if (!outcome.stdout_text.empty()) {
        inner += "      <system-out>" + escape(outcome.stdout_text, false) + "</system-out>\n";
      }
      if (!outcome.stderr_text.empty() || !outcome.warnings.empty()) {
        std::string errors = outcome.stderr_text;
        for (const std::string& warning : outcome.warnings) errors += "warning: " + warning + "\n";
        inner += "      <system-err>" + escape(errors, false) + "</system-err>\n";
      }
      // The tag is still open at this point: a case without children ends as "/>", the others get
      // ">", their children and a closing tag.
      xml += inner.empty() ? "/>\n" : ">\n" + inner + "    </testcase>\n";
    }
    xml += "  </testsuite>\n</testsuites>\n";
    out_ << xml;
    out_.flush();
  }

 private:
  // What was tested and how the run was ordered, for every reader to show.
  std::string suite_properties(const Summary& summary) const {
    std::string properties;
    if (info_.under_test) {
      const UnderTest& under_test = *info_.under_test;
      properties += property("under_test", under_test.path);
      if (under_test.size) properties += property("under_test.size", std::to_string(*under_test.size));
      if (under_test.modified) properties += property("under_test.modified", *under_test.modified);
      if (!under_test.problem.empty()) properties += property("under_test.problem", under_test.problem);
    }
    if (summary.seed) properties += property("seed", std::to_string(*summary.seed));
    // An empty string leaves the properties element out altogether when neither a tested file nor
    // a seed is known.
    if (properties.empty()) return {};
    return "    <properties>\n" + properties + "    </properties>\n";
  }

  std::ostream& out_;
  std::string suite_;
  RunInfo info_;
};

}  // namespace

std::unique_ptr<Reporter> make_junit_reporter(std::ostream& out, std::string_view suite_name) {
  return std::make_unique<JunitReporter>(out, suite_name);
}

}  // namespace harness
