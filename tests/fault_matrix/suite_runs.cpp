/*
 * Runs both suites for each selected variant on a small pool of threads and folds the two results
 * into one SuiteRun. Workers draw positions from a shared atomic counter, and run_one starts the
 * suites in turn, passing each finished process to take_in. Each result goes into the slot of its
 * variant's index, so the order of starting does not show in the result.
 */
#include "suite_runs.hpp"

#include "support/scratch_directory.hpp"

#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <stdexcept>
#include <system_error>
#include <thread>

namespace fault_matrix {
namespace {

// The names of what `directory` holds.
std::vector<std::string> entry_names(const std::filesystem::path& directory) {
  std::vector<std::string> names;
  std::error_code error;
  // An error ends the loop without throwing, so a directory that cannot be read yields the names
  // found so far, possibly none.
  for (std::filesystem::directory_iterator it(directory, error), end; !error && it != end; it.increment(error)) {
    names.push_back(it->path().filename().string());
  }
  return names;
}

// Adds one suite's run to the variant's: its cases, and its exit status
// where the first suite's was 0.
void take_in(SuiteRun& run, bool first, const std::string& suite_name, process::Finished finished) {
  std::vector<suite_report::CaseReport> cases;
  try {
    cases = suite_report::read(finished.stdout_bytes);
  } catch (const std::runtime_error& error) {
    // Only the first unreadable report is kept; the suite then adds no cases.
    if (!run.report_error) run.report_error = suite_name + ": " + error.what();
  }
  const bool any_failed = std::any_of(cases.begin(), cases.end(), [](const suite_report::CaseReport& c) {
    return c.outcome != "passed" && c.outcome != "ignored";
  });
  // With no cases read, any_failed is false and status 0 is expected. One failed case with status
  // 0 is a problem, as is a missing status; a timed-out suite is not judged here.
  if (!finished.timed_out &&
      (!finished.exit_code || (any_failed ? *finished.exit_code == 0 : *finished.exit_code != 0))) {
    run.status_problems.push_back(suite_name + ": expected exit status " + (any_failed ? "non-zero" : "0") +
                                  " for the cases it reported, got " +
                                  (finished.exit_code ? std::to_string(*finished.exit_code) : "none"));
  }
  run.cases.insert(run.cases.end(), cases.begin(), cases.end());
  // An empty exit_code is not equal to 0, so it sticks like a non-zero one: 1 then 0 stays 1, 0
  // then 3 becomes 3.
  if (first || run.finished.exit_code == 0) {
    run.finished.exit_code = finished.exit_code;
    run.finished.signal = finished.signal;
  }
  run.finished.timed_out = run.finished.timed_out || finished.timed_out;
  run.finished.stdout_bytes += finished.stdout_bytes;
  run.finished.stderr_bytes += finished.stderr_bytes;
}

SuiteRun run_one(const Variant& variant, const SuiteBuilds& builds, std::chrono::seconds limit) {
  SuiteRun run;
  run.variant = &variant;
  const auto start = std::chrono::steady_clock::now();
  try {
    // A fresh TMPDIR for the runs, removed with all it holds.
    const support::ScratchDirectory scratch{"fault-matrix-"};
    const SuitePair& suites = builds.of(variant.suite);
    bool first = true;
    for (const auto& [suite_name, suite] :
         {std::pair{"the seventeen", &suites.seventeen}, std::pair{"the contract suite", &suites.contract}}) {
      process::Command command(*suite);
      command.args({"--format", "json"})
          .env("QUIB_MODEL_FAULT", variant.name == "correct" ? "" : variant.name)
          // The temporary directory by the name each platform reads it under.
          .env("TMPDIR", scratch.path().string())
          .env("TMP", scratch.path().string())
          .env("TEMP", scratch.path().string())
          .time_limit(limit);
      take_in(run, first, suite_name, process::run(command));
      first = false;
    }
    // Must be read while scratch is still in scope, since its end removes the directory.
    run.left_in_temp = entry_names(scratch.path());
  } catch (const std::exception& error) {
    // What an earlier suite already added to run stays in it.
    run.start_error = error.what();
  }
  run.took = std::chrono::steady_clock::now() - start;
  return run;
}

}  // namespace

const SuitePair& SuiteBuilds::of(SuiteBuild build) const {
  switch (build) {
    case SuiteBuild::model: return model;
    case SuiteBuild::missing_quib: return missing_quib;
    case SuiteBuild::unexecutable_quib: return unexecutable_quib;
  }
  return model;
}

std::vector<SuiteRun> run_suites(const std::vector<const Variant*>& selected, const SuiteBuilds& builds,
                                 std::size_t jobs, std::chrono::seconds limit) {
  // Slow variants wait out a limit; started first, they overlap the others.
  std::vector<std::size_t> order(selected.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  // With only index 2 of four slow, the order becomes 2, 0, 1, 3.
  std::stable_partition(order.begin(), order.end(), [&](std::size_t i) { return selected[i]->slow; });

  std::vector<SuiteRun> runs(selected.size());
  std::atomic<std::size_t> next{0};
  const auto work = [&] {
    // Each k is handed out once, so no two threads write the same element of runs.
    for (std::size_t k = next++; k < order.size(); k = next++) {
      runs[order[k]] = run_one(*selected[order[k]], builds, limit);
    }
  };
  {
    std::vector<std::jthread> workers;
    // Zero jobs still gives one worker, and 8 jobs for 3 variants give 3. The inner max keeps the
    // upper bound of clamp from falling below the lower one when nothing is selected.
    for (std::size_t w = 0; w < std::clamp<std::size_t>(jobs, 1, std::max<std::size_t>(order.size(), 1)); ++w) {
      workers.emplace_back(work);
    }
  }
  return runs;
}

}  // namespace fault_matrix
