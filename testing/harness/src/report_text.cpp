// The human-readable formats: pretty (a line per case) and terse (a
// character per case), with the same failures section and summary.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <map>
#include <string>

#include "report.hpp"
#include "support/escaped_byte.hpp"
#include "support/utf8.hpp"
#include "under_test.hpp"

namespace harness {
namespace {

constexpr std::string_view green = "\x1b[32m";
constexpr std::string_view red = "\x1b[31m";
constexpr std::string_view yellow = "\x1b[33m";
constexpr std::string_view reset = "\x1b[0m";

// Code points that some terminals act on although they are not ASCII: C1
// controls (U+009B alone starts an escape sequence in some) and the
// bidirectional controls, which reorder what follows them on the line.
bool acted_on_by_terminals(char32_t code) {
  return (code >= 0x80 && code <= 0x9f) || code == 0x061c || code == 0x200e || code == 0x200f ||
         (code >= 0x202a && code <= 0x202e) || (code >= 0x2066 && code <= 0x2069);
}

char32_t decoded(std::string_view sequence) {
  const auto byte = [&](std::size_t i) { return static_cast<char32_t>(static_cast<unsigned char>(sequence[i])); };
  switch (sequence.size()) {
    case 2: return (byte(0) & 0x1f) << 6 | (byte(1) & 0x3f);
    case 3: return (byte(0) & 0x0f) << 12 | (byte(1) & 0x3f) << 6 | (byte(2) & 0x3f);
    default: return (byte(0) & 0x07) << 18 | (byte(1) & 0x3f) << 12 | (byte(2) & 0x3f) << 6 | (byte(3) & 0x3f);
  }
}

// Whether the character at the start of `text` (of `length` bytes, 0 when
// not UTF-8) is shown escaped.
bool escaped_here(std::string_view text, std::size_t length) {
  const auto byte = static_cast<unsigned char>(text[0]);
  return length == 0 || (byte < 0x20 && byte != '\n' && byte != '\t') || byte == 0x7f ||
         (length > 1 && acted_on_by_terminals(decoded(text.substr(0, length))));
}

// Whether a backslash followed by `rest` could be read as an escape.
bool ambiguous_backslash(std::string_view rest) {
  if (rest.empty()) return false;
  if (rest[0] == '\\' || escaped_here(rest, support::sequence_length(rest))) return true;
  const auto hex_digits = [&](std::size_t count) {
    if (rest.size() < 1 + count) return false;
    for (std::size_t i = 1; i <= count; ++i) {
      if (std::isxdigit(static_cast<unsigned char>(rest[i])) == 0) return false;
    }
    return true;
  };
  return (rest[0] == 'x' && hex_digits(2)) || (rest[0] == 'u' && hex_digits(4));
}

// `text` with what a terminal would act on written out: control bytes and
// bytes that are not UTF-8 as \xNN, C1 and bidirectional controls as \uNNNN;
// so that what a child printed cannot move the cursor, ring the bell,
// recolour or reorder the terminal. Line breaks and tabs stay as they are,
// for reading. A backslash is doubled only where it could be read as part of
// an escape (before another backslash, an escaped byte, "xHH" or "uHHHH"),
// so that a written "\x1b" cannot pass for an escaped byte while a path is
// shown as the platform writes it (C:\Users\...).
std::string printable(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  while (!text.empty()) {
    const std::size_t length = support::sequence_length(text);
    const auto byte = static_cast<unsigned char>(text[0]);
    char escaped[8];
    if (text[0] == '\\') {
      out += ambiguous_backslash(text.substr(1)) ? "\\\\" : "\\";
    } else if (length == 0 || (byte < 0x20 && byte != '\n' && byte != '\t') || byte == 0x7f) {
      out += support::escaped_byte(byte);
    } else if (length > 1 && acted_on_by_terminals(decoded(text.substr(0, length)))) {
      std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(decoded(text.substr(0, length))));
      out += escaped;
    } else {
      out.append(text.substr(0, length));
    }
    text.remove_prefix(length == 0 ? 1 : length);
  }
  return out;
}

// `text` with every line after the first indented by four spaces: what a
// case quotes (a child's output, a command line) can then never start a line
// that passes for one of the report's own.
std::string indented(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    out += c;
    if (c == '\n') out += "    ";
  }
  return out;
}

// What a child may have a say in (its output, its command line, a path it
// chose), shown on lines of the report's own: escaped, and with every line
// after the first indented.
std::string child_text(std::string_view text) { return indented(printable(text)); }

std::string plural(std::size_t count, std::string_view one, std::string_view many) {
  return std::to_string(count) + " " + std::string(count == 1 ? one : many);
}

class TextReporter final : public Reporter {
 public:
  TextReporter(std::ostream& out, bool terse, bool color) : out_(out), terse_(terse), color_(color) {}

  void start(const RunInfo& info) override {
    repeat_ = info.repeat;
    std::string line;
    if (info.under_test) line += "testing " + child_text(under_test_text(*info.under_test)) + "\n";
    line += "running " + plural(info.reported, "test", "tests");
    if (info.shard_index && info.shard_total) {
      line += ", shard " + std::to_string(*info.shard_index + 1) + " of " + std::to_string(*info.shard_total);
    }
    if (info.repeat > 1) line += ", " + std::to_string(info.repeat) + " times";
    if (info.seed) line += ", shuffled with --seed " + std::to_string(*info.seed);
    write(line + "\n");
  }

  void case_finished(const Outcome& outcome) override {
    if (terse_) {
      switch (outcome.verdict) {
        case Verdict::passed: write(paint(".", green)); break;
        case Verdict::failed: write(paint("F", red)); break;
        case Verdict::flaky: write(paint("f", yellow)); break;
        case Verdict::ignored: write(paint("i", yellow)); break;
        case Verdict::interrupted: write(paint("!", red)); break;
        case Verdict::not_run: return;
      }
      wrote_terse_mark_ = true;
      return;
    }
    std::string line;
    if (repeat_ > 1 && outcome.repetition != shown_repetition_) {
      shown_repetition_ = outcome.repetition;
      line += "repetition " + std::to_string(outcome.repetition) + " of " + std::to_string(repeat_) + "\n";
    }
    line += "test " + printable(outcome.name) + " ... ";
    switch (outcome.verdict) {
      case Verdict::passed: line += paint("ok", green); break;
      case Verdict::failed: line += paint("FAILED", red); break;
      case Verdict::flaky:
        line += paint("flaky", yellow) + " (passed on run " + std::to_string(outcome.attempts) + ")";
        break;
      case Verdict::interrupted: line += paint("INTERRUPTED", red); break;
      case Verdict::not_run: return;
      case Verdict::ignored:
        line += paint("ignored", yellow);
        if (outcome.reason) line += ", " + child_text(*outcome.reason);
        break;
    }
    for (const std::string& warning : outcome.warnings)
      line += "\n  " + paint("warning", yellow) + ": " + child_text(warning);
    write(line + "\n");
  }

  void finish(const std::vector<Outcome>& outcomes, const Summary& summary) override {
    std::string text;
    if (wrote_terse_mark_) text += "\n";
    if (terse_) {
      // Terse marks carry no warnings: they come here, one case each.
      for (const Outcome& outcome : outcomes) {
        for (const std::string& warning : outcome.warnings) {
          text += paint("warning", yellow) + ": " + printable(outcome.name) + ": " + child_text(warning) + "\n";
        }
      }
    }
    if (summary.failed + summary.interrupted + summary.flaky > 0) {
      text += "\nfailures:\n";
      for (const Outcome& outcome : outcomes) {
        if (!unfinished(outcome) && outcome.verdict != Verdict::flaky) continue;
        text += "\n---- " + printable(outcome.name) + " ----";
        if (outcome.verdict == Verdict::interrupted) text += " (interrupted)";
        if (outcome.verdict == Verdict::flaky) {
          text += " (flaky: passed on run " + std::to_string(outcome.attempts) + ")";
        } else if (outcome.attempts > 1) {
          text += " (failed " + std::to_string(outcome.attempts) + " runs)";
        }
        if (summary.repeat > 1) {
          text += " (repetition " + std::to_string(outcome.repetition) + " of " + std::to_string(summary.repeat) + ")";
        }
        text += "\n";
        if (!outcome.file.empty()) text += printable(outcome.file) + ":" + std::to_string(outcome.line) + ":\n";
        text += child_text(outcome.message) + "\n";
        for (const std::string& context : outcome.context) text += "  context: " + child_text(context) + "\n";
        for (const std::string& kept : outcome.kept) text += child_text(kept) + "\n";
      }
      text += names_of(outcomes, Verdict::failed, "failures", summary.repeat);
      text += names_of(outcomes, Verdict::flaky, summary.flaky_fails ? "flaky (counted as failures)" : "flaky",
                       summary.repeat);
    }
    if (summary.interrupted_by != 0) {
      text += "\ninterrupted by " + signal_name(summary.interrupted_by) + ": " +
              plural(summary.passed + summary.failed, "case", "cases") + " finished, " +
              std::to_string(summary.interrupted) + " interrupted, " + std::to_string(summary.not_run) + " not run\n";
      if (summary.interrupted > 0) text += names_of(outcomes, Verdict::interrupted, "interrupted", 1).substr(1);
    } else if (summary.not_run > 0) {
      text += "\nstopped after the first failure: " + std::to_string(summary.not_run) + " not run\n";
    }
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.2f", summary.duration.count());
    const std::string result = summary.interrupted_by != 0 ? paint("INTERRUPTED", red)
                               : summary.failed > 0 || (summary.flaky_fails && summary.flaky > 0) ? paint("FAILED", red)
                                                                                                  : paint("ok", green);
    text += slowest(outcomes, summary);
    text += "\ntest result: " + result + ". " + std::to_string(summary.passed) + " passed; " +
            std::to_string(summary.failed) + " failed; " + std::to_string(summary.ignored) + " ignored; ";
    if (summary.flaky > 0) text += std::to_string(summary.flaky) + " flaky; ";
    if (summary.interrupted > 0) text += std::to_string(summary.interrupted) + " interrupted; ";
    if (summary.not_run > 0) text += std::to_string(summary.not_run) + " not run; ";
    text += std::to_string(summary.filtered_out) + " filtered out; ";
    if (summary.repeat > 1) {
      text += "repetition " + std::to_string(summary.repetitions) + " of " + std::to_string(summary.repeat) + "; ";
    }
    if (summary.seed) text += "shuffled with --seed " + std::to_string(*summary.seed) + "; ";
    text += "finished in " + std::string(seconds) + "s\n\n";
    write(text);
  }

 private:
  static bool unfinished(const Outcome& outcome) {
    return outcome.verdict == Verdict::failed || outcome.verdict == Verdict::interrupted;
  }

  // "\nTITLE:\n" and a line per case of that verdict, once each; with
  // several repetitions "NAME: failed K of N".
  static std::string names_of(const std::vector<Outcome>& outcomes, Verdict verdict, std::string_view title,
                              std::size_t repeat) {
    std::vector<std::string_view> names;
    std::map<std::string_view, std::size_t> counts;
    for (const Outcome& outcome : outcomes) {
      if (outcome.verdict != verdict) continue;
      if (counts[outcome.name]++ == 0) names.push_back(outcome.name);
    }
    if (names.empty()) return {};
    std::string text = "\n" + std::string(title) + ":\n";
    for (const std::string_view name : names) {
      text += "    " + printable(name);
      if (repeat > 1) {
        text += ": " + std::string(verdict == Verdict::flaky ? "flaky " : "failed ") + std::to_string(counts[name]) +
                " of " + std::to_string(repeat);
      }
      text += "\n";
    }
    return text;
  }

  // --durations N: the N slowest cases that ran, slowest first.
  static std::string slowest(const std::vector<Outcome>& outcomes, const Summary& summary) {
    if (!summary.durations) return {};
    std::vector<const Outcome*> ran;
    for (const Outcome& outcome : outcomes) {
      if (outcome.verdict != Verdict::ignored && outcome.verdict != Verdict::not_run) ran.push_back(&outcome);
    }
    std::stable_sort(ran.begin(), ran.end(),
                     [](const Outcome* a, const Outcome* b) { return a->duration > b->duration; });
    if (ran.size() > *summary.durations) ran.resize(*summary.durations);
    std::string text = "\nslowest " + plural(ran.size(), "case", "cases") + ":\n";
    for (const Outcome* outcome : ran) {
      char seconds[32];
      std::snprintf(seconds, sizeof seconds, "%8.3fs", outcome->duration.count());
      text += "    " + std::string(seconds) + " " + printable(outcome->name);
      if (summary.repeat > 1) text += " (repetition " + std::to_string(outcome->repetition) + ")";
      text += "\n";
    }
    return text;
  }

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
  std::size_t repeat_ = 1;
  std::size_t shown_repetition_ = 0;
};

}  // namespace

std::unique_ptr<Reporter> make_text_reporter(std::ostream& out, bool terse, bool color) {
  return std::make_unique<TextReporter>(out, terse, color);
}

}  // namespace harness
