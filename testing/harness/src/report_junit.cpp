// One JUnit XML document when the run ends, interrupted or not.
#include <cstdint>
#include <cstdio>
#include <string>

#include "harness/utf8.hpp"
#include "report.hpp"

namespace harness {
namespace {

constexpr std::string_view replacement = "\xEF\xBF\xBD";  // U+FFFD

// The length of the UTF-8 sequence that `lead` starts in well-formed text.
std::size_t sequence_length(unsigned char lead) { return lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4; }

// `text` as XML character data or attribute value: markup characters as
// entities; bytes that are not UTF-8 and characters XML 1.0 cannot hold
// (controls but tab, line feed and carriage return; U+FFFE, U+FFFF) as
// U+FFFD. In attributes, white space is kept as references, which parsers
// would otherwise normalise to spaces.
std::string escape(std::string_view raw, bool attribute) {
  const std::string text = decode_lossy(raw);
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    const std::size_t length = std::min(sequence_length(lead), text.size() - i);
    const std::string_view sequence = std::string_view(text).substr(i, length);
    i += length;
    if (sequence == "\xEF\xBF\xBE" || sequence == "\xEF\xBF\xBF") {
      out += replacement;
      continue;
    }
    switch (lead) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&apos;"; break;
      case '\r': out += "&#13;"; break;
      case '\n': out += attribute ? "&#10;" : "\n"; break;
      case '\t': out += attribute ? "&#9;" : "\t"; break;
      default:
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

std::string seconds(std::chrono::duration<double> duration) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f", duration.count());
  return text;
}

std::string_view first_line(std::string_view text) { return text.substr(0, text.find('\n')); }

class JunitReporter final : public Reporter {
 public:
  JunitReporter(std::ostream& out, std::string_view suite_name) : out_(out), suite_(escape(suite_name, true)) {}

  void start(const RunInfo&) override {}
  void case_finished(const Outcome&) override {}

  void finish(const std::vector<Outcome>& outcomes, const Summary& summary) override {
    const std::string not_run_reason = summary.interrupted_by != 0
                                           ? "not run: interrupted by " + signal_name(summary.interrupted_by)
                                           : std::string("not run: the run stopped after the first failure");
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<testsuites>\n";
    xml += "  <testsuite name=\"" + suite_ + "\" tests=\"" + std::to_string(outcomes.size()) + "\" failures=\"" +
           std::to_string(summary.failed) + "\" errors=\"" + std::to_string(summary.interrupted) + "\" skipped=\"" +
           std::to_string(summary.ignored + summary.not_run) + "\" time=\"" + seconds(summary.duration) + "\">\n";
    for (const Outcome& outcome : outcomes) {
      xml += "    <testcase name=\"" + escape(outcome.name, true) + "\" classname=\"" + suite_ + "\" time=\"" +
             seconds(outcome.duration) + "\"";
      if (!outcome.file.empty()) {
        xml += " file=\"" + escape(outcome.file, true) + "\" line=\"" + std::to_string(outcome.line) + "\"";
      }
      switch (outcome.verdict) {
        case Verdict::passed:
          if (outcome.warnings.empty()) {
            xml += "/>\n";
            continue;
          }
          xml += ">\n";
          break;
        case Verdict::failed:
          xml += ">\n      <failure message=\"" + escape(first_line(outcome.message), true) + "\">" +
                 escape(outcome.message, false) + "</failure>\n";
          break;
        case Verdict::interrupted:
          xml += ">\n      <error type=\"interrupted\" message=\"interrupted by " +
                 signal_name(summary.interrupted_by) + ": " + escape(first_line(outcome.message), true) + "\">" +
                 escape(outcome.message, false) + "</error>\n";
          break;
        case Verdict::ignored:
          xml += ">\n      <skipped message=\"" + escape(outcome.reason.value_or(""), true) + "\"/>\n";
          break;
        case Verdict::not_run: xml += ">\n      <skipped message=\"" + not_run_reason + "\"/>\n"; break;
      }
      if (!outcome.context.empty()) {
        xml += "      <properties>\n";
        for (const std::string& context : outcome.context) {
          xml += "        <property name=\"context\" value=\"" + escape(context, true) + "\"/>\n";
        }
        xml += "      </properties>\n";
      }
      if (!outcome.warnings.empty()) {
        std::string warnings;
        for (const std::string& warning : outcome.warnings) warnings += "warning: " + warning + "\n";
        xml += "      <system-err>" + escape(warnings, false) + "</system-err>\n";
      }
      xml += "    </testcase>\n";
    }
    xml += "  </testsuite>\n</testsuites>\n";
    out_ << xml;
    out_.flush();
  }

 private:
  std::ostream& out_;
  std::string suite_;
};

}  // namespace

std::unique_ptr<Reporter> make_junit_reporter(std::ostream& out, std::string_view suite_name) {
  return std::make_unique<JunitReporter>(out, suite_name);
}

}  // namespace harness
