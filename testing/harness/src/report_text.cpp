// The human-readable formats: pretty (a line per case) and terse (a
// character per case), with the same failures section and summary.
#include <cstdio>
#include <string>

#include "report.hpp"

namespace harness {
namespace {

constexpr std::string_view green = "\x1b[32m";
constexpr std::string_view red = "\x1b[31m";
constexpr std::string_view yellow = "\x1b[33m";
constexpr std::string_view reset = "\x1b[0m";

class TextReporter final : public Reporter {
 public:
  TextReporter(std::ostream& out, bool terse, bool color) : out_(out), terse_(terse), color_(color) {}

  void start(std::size_t reported) override {
    write("running " + std::to_string(reported) + (reported == 1 ? " test\n" : " tests\n"));
  }

  void case_finished(const Outcome& outcome) override {
    if (terse_) {
      switch (outcome.verdict) {
        case Verdict::passed: write(paint(".", green)); break;
        case Verdict::failed: write(paint("F", red)); break;
        case Verdict::ignored: write(paint("i", yellow)); break;
      }
      wrote_terse_mark_ = true;
      return;
    }
    std::string line = "test " + std::string(outcome.name) + " ... ";
    switch (outcome.verdict) {
      case Verdict::passed: line += paint("ok", green); break;
      case Verdict::failed: line += paint("FAILED", red); break;
      case Verdict::ignored:
        line += paint("ignored", yellow);
        if (outcome.reason) line += ", " + std::string(*outcome.reason);
        break;
    }
    write(line + "\n");
  }

  void finish(const std::vector<Outcome>& outcomes, const Summary& summary) override {
    std::string text;
    if (wrote_terse_mark_) text += "\n";
    if (summary.failed > 0) {
      text += "\nfailures:\n";
      for (const Outcome& outcome : outcomes) {
        if (outcome.verdict != Verdict::failed) continue;
        text += "\n---- " + std::string(outcome.name) + " ----\n" + outcome.message + "\n";
      }
      text += "\nfailures:\n";
      for (const Outcome& outcome : outcomes) {
        if (outcome.verdict == Verdict::failed) text += "    " + std::string(outcome.name) + "\n";
      }
    }
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.2f", summary.duration.count());
    text += "\ntest result: " + (summary.failed > 0 ? paint("FAILED", red) : paint("ok", green)) +
            ". " + std::to_string(summary.passed) + " passed; " + std::to_string(summary.failed) +
            " failed; " + std::to_string(summary.ignored) + " ignored; " +
            std::to_string(summary.filtered_out) + " filtered out; finished in " + seconds + "s\n\n";
    write(text);
  }

 private:
  std::string paint(std::string_view word, std::string_view color) const {
    if (!color_) return std::string(word);
    return std::string(color) + std::string(word) + std::string(reset);
  }

  // Whole pieces at once, flushed, so a watcher sees each case as it ends.
  void write(const std::string& text) { out_.write(text.data(), static_cast<std::streamsize>(text.size())).flush(); }

  std::ostream& out_;
  bool terse_;
  bool color_;
  bool wrote_terse_mark_ = false;
};

}  // namespace

std::unique_ptr<Reporter> make_text_reporter(std::ostream& out, bool terse, bool color) {
  return std::make_unique<TextReporter>(out, terse, color);
}

}  // namespace harness
