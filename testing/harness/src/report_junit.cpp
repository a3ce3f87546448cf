// One JUnit XML document on stdout when the run ends.
#include <cstdint>
#include <cstdio>
#include <string>

#include "report.hpp"

namespace harness {
namespace {

constexpr std::string_view replacement = "\xEF\xBF\xBD";  // U+FFFD

// The length of the well-formed UTF-8 sequence at the start of `text` and
// its code point, or 0 when it does not start with one.
std::size_t decode_utf8(std::string_view text, std::uint32_t& code_point) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(0);
  if (lead < 0x80) {
    code_point = lead;
    return 1;
  }
  // Lead bytes 0x80-0xC1 and 0xF5-0xFF never start a well-formed sequence.
  const std::size_t length = lead >= 0xC2 && lead <= 0xDF   ? 2
                             : lead >= 0xE0 && lead <= 0xEF ? 3
                             : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                            : 0;
  if (length == 0 || text.size() < length) return 0;
  constexpr std::uint32_t lead_bits[] = {0, 0, 0x1F, 0x0F, 0x07};
  constexpr std::uint32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};  // shorter forms are overlong
  const std::uint32_t minimum = smallest[length];
  code_point = lead & lead_bits[length];
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0u) != 0x80u) return 0;
    code_point = (code_point << 6) | (byte(i) & 0x3Fu);
  }
  const bool surrogate = code_point >= 0xD800 && code_point <= 0xDFFF;
  if (code_point < minimum || surrogate || code_point > 0x10FFFF) return 0;
  return length;
}

bool allowed_in_xml(std::uint32_t c) {
  return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) ||
         (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
}

// `text` as XML character data or attribute value: markup characters as
// entities, what XML 1.0 cannot hold (and bytes that are not UTF-8) as
// U+FFFD. In attributes, white space is kept as references, which parsers
// would otherwise normalise to spaces.
std::string escape(std::string_view text, bool attribute) {
  std::string out;
  out.reserve(text.size());
  while (!text.empty()) {
    std::uint32_t c = 0;
    const std::size_t length = decode_utf8(text, c);
    if (length == 0 || !allowed_in_xml(c)) {
      out += replacement;
      text.remove_prefix(length == 0 ? 1 : length);
      continue;
    }
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&apos;"; break;
      case '\r': out += "&#13;"; break;
      case '\n': out += attribute ? "&#10;" : "\n"; break;
      case '\t': out += attribute ? "&#9;" : "\t"; break;
      default: out.append(text.substr(0, length)); break;
    }
    text.remove_prefix(length);
  }
  return out;
}

std::string seconds(std::chrono::duration<double> duration) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f", duration.count());
  return text;
}

class JunitReporter final : public Reporter {
 public:
  JunitReporter(std::ostream& out, std::string_view suite_name) : out_(out), suite_(escape(suite_name, true)) {}

  void start(std::size_t) override {}
  void case_finished(const Outcome&) override {}

  void finish(const std::vector<Outcome>& outcomes, const Summary& summary) override {
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<testsuites>\n";
    xml += "  <testsuite name=\"" + suite_ + "\" tests=\"" + std::to_string(outcomes.size()) +
           "\" failures=\"" + std::to_string(summary.failed) + "\" errors=\"0\" skipped=\"" +
           std::to_string(summary.ignored) + "\" time=\"" + seconds(summary.duration) + "\">\n";
    for (const Outcome& outcome : outcomes) {
      xml += "    <testcase name=\"" + escape(outcome.name, true) + "\" classname=\"" + suite_ +
             "\" time=\"" + seconds(outcome.duration) + "\"";
      switch (outcome.verdict) {
        case Verdict::passed: xml += "/>\n"; break;
        case Verdict::failed: {
          const std::string_view first_line =
              std::string_view(outcome.message).substr(0, outcome.message.find('\n'));
          xml += ">\n      <failure message=\"" + escape(first_line, true) + "\">" +
                 escape(outcome.message, false) + "</failure>\n    </testcase>\n";
          break;
        }
        case Verdict::ignored:
          xml += ">\n      <skipped message=\"" + escape(outcome.reason.value_or(""), true) +
                 "\"/>\n    </testcase>\n";
          break;
      }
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
