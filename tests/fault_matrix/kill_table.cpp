/*
 * Prints the outcome of a fault run as text: a numbered legend of the active cases, then a row of
 * marks per variant with its time and fault. The column heads are the legend numbers written
 * downwards, tens above units, so legend and table index the same case list. Runs and marks are
 * matched by position: verdict.marks needs a row for each run, in the same order. The stream is
 * flushed at the end.
 */
#include "kill_table.hpp"

#include <algorithm>
#include <cstdio>
#include <string>

namespace fault_matrix {
namespace {

char symbol(Mark mark) {
  switch (mark) {
    case Mark::caught: return 'X';
    case Mark::passed: return '.';
    case Mark::missed: return '-';
    case Mark::wrong: return '!';
    case Mark::not_reported: return '?';
  }
  return '?';
}

std::string padded(std::string text, std::size_t width) {
  if (text.size() < width) text.append(width - text.size(), ' ');
  return text;
}

}  // namespace

void print_kill_table(std::ostream& out, const std::vector<SuiteRun>& runs, const Verdict& verdict,
                      const SuiteCases& suite_cases) {
  const std::vector<std::string>& cases = suite_cases.active;
  out << "Cases of the seventeen-case suite:\n";
  for (std::size_t c = 0; c < cases.size(); ++c) {
    if (c == suite_cases.first_contract_case) out << "Cases of the contract suite (after | in the table):\n";
    const std::string number = std::to_string(c + 1);
    // Right-aligns the number in three columns: case 7 gets two spaces, case 12 one. The min keeps
    // the unsigned subtraction from wrapping on longer numbers.
    out << std::string(3 - std::min<std::size_t>(number.size(), 3), ' ') << number << ' ' << cases[c]
        << (!suite_cases.runs_quib(cases[c]) ? "  (library: no quib fault reaches it)" : "") << '\n';
  }

  std::size_t name_width = 8;
  // The extra 2 leaves room for the star and a space after the longest name.
  for (const SuiteRun& run : runs) name_width = std::max(name_width, run.variant->name.size() + 2);
  std::string tens = padded("", name_width);
  std::string units = padded("variant", name_width);
  for (std::size_t c = 1; c <= cases.size(); ++c) {
    // Here c counts from 1, so c - 1 is the case index. Both header lines grow by two characters
    // to match the "| " put into the rows below.
    if (c - 1 == suite_cases.first_contract_case && c > 1) {
      tens += "  ";
      units += "| ";
    }
    tens += c >= 10 ? std::to_string(c / 10) + " " : "  ";
    units += std::to_string(c % 10) + " ";
  }
  out << "\nKill table: X failed with its own message, . passed, - passed but should fail,\n"
      << "            ! failed where it should pass or with another message, ? not reported;\n"
      << "            * caught only because a run reads output to its end and reports what quib left\n\n"
      << tens << '\n'
      << units << " seconds  fault\n";
  for (std::size_t r = 0; r < runs.size(); ++r) {
    const Variant& variant = *runs[r].variant;
    std::string row = padded(variant.name + (variant.needs_whole_run ? "*" : ""), name_width);
    for (std::size_t c = 0; c < verdict.marks[r].size(); ++c) {
      if (c == suite_cases.first_contract_case && c > 0) row += "| ";
      const Mark mark = verdict.marks[r][c];
      row += symbol(mark);
      row += ' ';
    }
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, " %7.1f  ", runs[r].took.count());
    out << row << seconds << variant.fault << '\n';
  }
  out.flush();
}

}  // namespace fault_matrix
