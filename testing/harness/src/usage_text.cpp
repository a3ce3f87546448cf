/*
 * Builds the --help text from top to bottom in one string. Fixed parts are literals already broken
 * into lines by hand, while parts that depend on the program's time limit or on the table of
 * report formats are composed at run time and broken by wrapped(). Each wrapped() result ends its
 * own line, so the literal after it decides whether a blank line follows. Exit codes come from
 * their constants, so the text follows a change to them.
 */
#include "usage_text.hpp"

#include <cstddef>

#include "harness/exit_status.hpp"
#include "report_formats.hpp"

namespace harness {
namespace {

constexpr std::size_t width = 77;          // columns of the usage text
// The literals below are aligned to this column by hand, so changing it means re-aligning them as
// well.
constexpr std::size_t option_column = 26;  // where an option's description starts

// The words of `text` after `first`, on lines of at most `width` columns; the
// later lines start with `indent` spaces.
std::string wrapped(std::string first, std::string_view text, std::size_t indent) {
  // `first` is taken as it is and counts towards the width of the first line, so it must not
  // contain a newline itself.
  std::string out = std::move(first);
  // Offset in `out` at which the current line begins; out.size() - line_start is therefore the
  // line's length so far.
  std::size_t line_start = 0;
  // False while the line holds only `first` or the indent. No space is put before the next word
  // then, and no break either, so a word too long for any line overflows on a line of its own
  // instead of leaving an empty one.
  bool line_has_words = false;
  while (!text.empty()) {
    const std::size_t space = text.find(' ');
    const std::string_view word = text.substr(0, space);
    // Without another space the word was the rest of the text, and emptying it ends the loop. A
    // single space at the very end adds nothing.
    text = space == std::string_view::npos ? std::string_view() : text.substr(space + 1);
    // The 1 is the space before the word. On a line of 70 characters a word of 6 still fits (70 +
    // 1 + 6 = 77), while one of 7 gives 78 and moves to the next line.
    if (line_has_words && out.size() - line_start + 1 + word.size() > width) {
      out += "\n";
      // Taken before the indent is added, so the indent counts towards the width: with an indent
      // of 26, 51 columns are left for words.
      line_start = out.size();
      out.append(indent, ' ');
      line_has_words = false;
    }
    if (line_has_words) out += ' ';
    out += word;
    line_has_words = true;
  }
  // The last line is ended here even when `text` is empty, so callers add no newline of their own.
  return out + "\n";
}

// Joins the formats' usage texts in table order: one gives "a", two give "a or b", three give "a,
// b or c".
std::string format_choices() {
  std::string text;
  const auto formats = report_formats();
  for (std::size_t i = 0; i < formats.size(); ++i) {
    if (i > 0) text += i + 1 == formats.size() ? " or " : ", ";
    text += formats[i].usage;
  }
  return text;
}

// One sentence for each format that a variable can request, or an empty string when there is none.
std::string report_files() {
  std::string text;
  for (const ReportFormat& format : report_formats()) {
    if (format.file_variable.empty()) continue;
    // The space at the end separates this sentence from the next one, or from the text that
    // usage_text() appends.
    text +=
        std::string(format.file_variable) + ", when set, receives a " + std::string(format.title) + " report as well. ";
  }
  return text;
}

}  // namespace

std::string usage_text(std::string_view program_name, std::optional<std::chrono::seconds> run_time_limit) {
  std::string text = "Usage: " + std::string(program_name) + " [OPTIONS] [FILTER...]\n";
  // The literal starts with a newline, which leaves a blank line after the usage line.
  text += R"(
Runs the registered cases whose names contain any FILTER (all cases when none
is given) and reports each as passed, failed, flaky, ignored or interrupted.
A FILTER with '*' (any text) or '?' (one character) matches whole names.

Selecting:
      --exact             FILTERs and --skip match whole case names
      --skip FILTER       leave out cases matching FILTER (repeatable)
      --ignored           run only the ignored cases
      --include-ignored   run the ignored cases as well
      --allow-empty       a selection without any case is no error
      --last-failed       only the cases that failed when they last ran in
                          this build (all of them when none did)
      --shard INDEX/TOTAL run only every TOTAL-th selected case, starting at
                          INDEX (0-based) in name order; the variables
                          TEST_TOTAL_SHARDS and TEST_SHARD_INDEX do the same
                          (both given: they must agree), and
                          TEST_SHARD_STATUS_FILE is touched when set
      --list              list the selected cases and exit without running
                          (with --format json: one object per case)

Running:
      --test-threads N    run N cases at once (N >= 1; 1 runs them one at a
                          time in name order). Default: max(8, 4 x cores),
                          never more than there are cases, since cases mostly
                          wait on child processes rather than compute
      --repeat N          run the selection N times, stopping after the first
                          repetition in which a case failed
      --no-fail-fast      with --repeat: run all N and count each case's
                          failures ("failed K of N")
      --retries N         run a failed case up to N times more; one that then
                          passes is reported as flaky
      --flaky-fails       a flaky case makes the run fail (default: it passes)
      --shuffle           run the cases in a random order; the seed is printed
      --seed S            the order of an earlier --shuffle run (implies it)
      --fail-fast         start no case after the first failure
      --keep-failed       keep a failed case's directories and write a
                          repro.sh beside them that re-runs its commands;
                          under TEST_UNDECLARED_OUTPUTS_DIR they go there
      --leaks WHAT        what anything a case leaves behind makes of it:
                          processes still running (killed either way) and
                          directories it could not remove (named by path):
                          warn (default), a warning in the report, or fail,
                          a failure
      --output-cap BYTES  keep at most BYTES of each output stream of a
                          child (K, M, G: KiB, MiB, GiB); a child that writes
                          more is killed and its case fails. Default 64M
)";
  std::string timeout_option = "      --timeout SECONDS";
  // Pads the 23 characters of the option to 26, so the description starts in its column. resize()
  // would cut a longer option instead, so the text must stay shorter than the column.
  timeout_option.resize(option_column, ' ');
  // Composed at run time because the default differs between programs: a limit of 90 seconds shows
  // as "90 s", none as "no limit".
  text += wrapped(timeout_option,
                  "kill a child that a case starts without a limit of its own after SECONDS (1 to 86400) and "
                  "fail its case; HANDOFF_TIMEOUT does the same (the option wins). Default: " +
                      (run_time_limit ? std::to_string(run_time_limit->count()) + " s" : std::string("no limit")),
                  option_column);
  // wrapped() has already ended its line, so the newline that opens this literal makes the blank
  // line before the heading.
  text += R"(
Reporting:
)";
  std::string format_option = "      --format FORMAT";
  format_option.resize(option_column, ' ');
  text += wrapped(format_option, format_choices(), option_column);
  // Starts right after the parenthesis, without a newline, so that --quiet follows the --format
  // lines directly.
  text += R"(  -q, --quiet             same as --format terse
      --color WHEN        auto (default: only on a terminal, never when
                          NO_COLOR is set), always or never
      --durations N       list the N slowest cases just before the closing
                          "test result:" line
  -h, --help              print this text and exit
  -V, --version           print the harness's version and exit
      --                  every later argument is a FILTER

)";
  // With no first part and no indent this becomes an ordinary paragraph at the left margin. The
  // sentences about report variables lead it, and it reads on correctly when there are none.
  text += wrapped("",
                  report_files() +
                      "A case running longer than 60 s is named on stderr. SIGINT or SIGTERM starts no more "
                      "cases, stops the running ones' child processes, reports what finished and what was "
                      "interrupted, and ends the harness by that same signal; a second one ends it at once.",
                  0);
  // The line breaks here are placed by hand and not by wrapped(), so longer wording has to be
  // checked against the width.
  text += "\nExit status: " + std::to_string(exit_all_passed) + " when every case that ran passed, " +
          std::to_string(exit_failed) + " when any failed,\n" + std::to_string(exit_usage) +
          " for a bad command line or variable, " + std::to_string(exit_bad_registry) +
          " when two cases share a name,\n" + std::to_string(exit_nothing_selected) +
          " when nothing was selected (unless --allow-empty); death by the signal\nwhen interrupted.\n";
  return text;
}

}  // namespace harness
