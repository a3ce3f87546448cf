// The fault matrix: runs the suite against every faulty quib variant, checks
// that exactly the expected cases fail, each with its own message, and
// prints the kill table.
//   fault_matrix --model-suite PATH --missing-quib-suite PATH --unexecutable-quib-suite PATH
//                --contract-model-suite PATH --contract-missing-quib-suite PATH
//                --contract-unexecutable-quib-suite PATH [--jobs N] [--variant NAME]...
// Each variant runs the seventeen-case suite, then the contract suite.
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "kill_table.hpp"
#include "suite_cases.hpp"
#include "suite_runs.hpp"
#include "variants.hpp"
#include "verdict.hpp"

namespace {

using namespace fault_matrix;

// Whole suite runs are bounded well above the slowest variant (a 20 s case
// limit), so a hang shows up as a problem instead of a stuck ctest.
constexpr std::chrono::seconds suite_run_limit{120};
constexpr std::size_t default_jobs = 5;

// What the command line asks for; an empty `only` selects every variant.
struct Arguments {
  SuiteBuilds builds;
  std::size_t jobs = default_jobs;
  std::vector<std::string> only;
};

// Returns 2 so that main() can pass it on as the exit status, distinct from the 1 of a matrix that
// ran and found problems.
int usage(const std::string& problem) {
  std::cerr << "fault_matrix: " << problem << "\n"
            << "usage: fault_matrix --model-suite PATH --missing-quib-suite PATH --unexecutable-quib-suite PATH\n"
            << "                    --contract-model-suite PATH --contract-missing-quib-suite PATH\n"
            << "                    --contract-unexecutable-quib-suite PATH [--jobs N] [--variant NAME]...\n";
  return 2;
}

}  // namespace

// Parses the options, lists the cases, runs the selected variants and judges the runs. Exits with
// 0 when no problem was found, 1 when there are problems or the cases cannot be listed, and 2 for
// a bad command line.
int main(int argc, char** argv) {
  Arguments arguments;
  for (int i = 1; i < argc; ++i) {
    const std::string_view option = argv[i];
    // Each option takes a value, so this is tested before the name is looked at: a lone unknown
    // option is reported as needing a value.
    if (i + 1 >= argc) return usage("option " + std::string(option) + " needs a value");
    const std::string value = argv[++i];
    if (option == "--model-suite") {
      arguments.builds.model.seventeen = value;
    } else if (option == "--missing-quib-suite") {
      arguments.builds.missing_quib.seventeen = value;
    } else if (option == "--unexecutable-quib-suite") {
      arguments.builds.unexecutable_quib.seventeen = value;
    } else if (option == "--contract-model-suite") {
      arguments.builds.model.contract = value;
    } else if (option == "--contract-missing-quib-suite") {
      arguments.builds.missing_quib.contract = value;
    } else if (option == "--contract-unexecutable-quib-suite") {
      arguments.builds.unexecutable_quib.contract = value;
    } else if (option == "--jobs") {
      char* end = nullptr;
      const unsigned long jobs = std::strtoul(value.c_str(), &end, 10);
      // Rejects text without digits, such as "x", and trailing characters, such as "5x". strtoul()
      // accepts a minus sign and wraps, and gives the largest value on overflow, so "-1" and huge
      // numbers fail the upper bound.
      if (end == value.c_str() || *end != '\0' || jobs == 0 || jobs > 64) {
        return usage("--jobs takes a number from 1 to 64, got '" + value + "'");
      }
      arguments.jobs = jobs;
    } else if (option == "--variant") {
      // Repeated options add up here, whereas a repeated path or --jobs replaces the earlier
      // value.
      arguments.only.push_back(value);
    } else {
      return usage("unknown option '" + std::string(option) + "'");
    }
  }
  for (const SuitePair* pair :
       {&arguments.builds.model, &arguments.builds.missing_quib, &arguments.builds.unexecutable_quib}) {
    // An option given with an empty value counts as missing too.
    if (pair->seventeen.empty() || pair->contract.empty()) {
      return usage(
          "--model-suite, --missing-quib-suite, --unexecutable-quib-suite and their --contract-... "
          "counterparts are all required");
    }
  }

  SuiteCases cases;
  try {
    // The cases are read from the model builds alone and serve as the reference for both the
    // coverage check and the verdict.
    cases = list_cases(arguments.builds.model.seventeen, arguments.builds.model.contract);
  } catch (const std::exception& error) {
    std::cerr << "fault_matrix: cannot list the suite's cases: " << error.what() << '\n';
    return 1;
  }
  // Looks at all variants even when --variant narrows the run. Problems found here do not stop the
  // run; they are reported together with those of the verdict.
  std::vector<std::string> problems = coverage_problems(variants(), cases);
  std::vector<const Variant*> selected;
  for (const Variant& variant : variants()) {
    const auto& only = arguments.only;
    if (only.empty() || std::find(only.begin(), only.end(), variant.name) != only.end()) {
      // Stores addresses, so the elements of variants() must stay in place while the runs use
      // them. The selection follows the matrix's order, not that of the command line.
      selected.push_back(&variant);
    }
  }
  // An unknown name selects nothing, so two names of which one exists give 1 < 2. The minimum of 1
  // also refuses a run that would select no variant at all.
  if (selected.size() < std::max<std::size_t>(arguments.only.size(), 1)) {
    return usage("--variant names a variant the matrix does not have");
  }

  // A steady clock keeps the reported duration right when the system time is adjusted.
  const auto start = std::chrono::steady_clock::now();
  const std::vector<SuiteRun> runs = run_suites(selected, arguments.builds, arguments.jobs, suite_run_limit);
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;

  Verdict verdict = judge(runs, cases);
  // Copied rather than moved, because the verdict is still needed whole for the table.
  problems.insert(problems.end(), verdict.problems.begin(), verdict.problems.end());
  // Printed before the outcome is decided, so a failing matrix shows its table as well.
  print_kill_table(std::cout, runs, verdict, cases);
  std::cout << "\n" << runs.size() << " suite runs, " << arguments.jobs << " at a time, in " << took.count() << " s\n";
  // Success needs both sources to be empty: the coverage check and the verdict.
  if (problems.empty()) {
    std::cout << "fault matrix: every variant caught by exactly the expected cases, each with its own message\n";
    return 0;
  }
  std::cout << "\nfault matrix: " << problems.size() << " problem(s):\n";
  for (const std::string& problem : problems) std::cout << "  " << problem << '\n';
  return 1;
}
