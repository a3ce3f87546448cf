/*
 * Runs the suite executable once per variant on a small pool of threads and gathers exit, output,
 * report and leftovers in one SuiteRun each. run_suites fixes the starting order and shares out
 * indices through an atomic counter; run_one does a single run and records exceptions from
 * starting it as data, so one bad run does not stop the others. Results are stored by position in
 * the selection, whatever order the runs end in.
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
  // An error while listing ends the loop without throwing, and the names read so far are returned.
  std::vector<std::string> names;
  std::error_code error;
  for (std::filesystem::directory_iterator it(directory, error), end; !error && it != end; it.increment(error)) {
    names.push_back(it->path().filename().string());
  }
  return names;
}

SuiteRun run_one(const Variant& variant, const SuiteBuilds& builds, std::chrono::seconds limit) {
  SuiteRun run;
  // Only a pointer is kept, so the selected variants must outlive the returned runs.
  run.variant = &variant;
  const auto start = std::chrono::steady_clock::now();
  try {
    // A fresh TMPDIR for the run, removed with all it holds.
    const support::ScratchDirectory scratch{"fault-matrix-"};
    process::Command command(builds.of(variant.suite));
    // The variant called "correct" gets an empty fault name; each other variant passes its own
    // name.
    command.args({"--format", "json"})
        .env("QUIB_MODEL_FAULT", variant.name == "correct" ? "" : variant.name)
        // The temporary directory by the name each platform reads it under.
        .env("TMPDIR", scratch.path().string())
        .env("TMP", scratch.path().string())
        .env("TEMP", scratch.path().string())
        .time_limit(limit);
    run.finished = process::run(command);
    // Must happen inside this block: the scratch directory and its contents are gone once the
    // block ends.
    run.left_in_temp = entry_names(scratch.path());
  } catch (const std::exception& error) {
    run.start_error = error.what();
  }
  run.took = std::chrono::steady_clock::now() - start;
  // Without a started run there is no output to read, so start_error and report_error are never
  // both set.
  if (!run.start_error) {
    try {
      run.cases = suite_report::read(run.finished.stdout_bytes);
    } catch (const std::runtime_error& error) {
      run.report_error = error.what();
    }
  }
  return run;
}

}  // namespace

const std::filesystem::path& SuiteBuilds::of(SuiteBuild build) const {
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
  // Moves slow variants forward and keeps the order within both groups: with 1 and 3 slow out of 0
  // to 3, the order becomes 1, 3, 0, 2.
  std::stable_partition(order.begin(), order.end(), [&](std::size_t i) { return selected[i]->slow; });

  // Full size from the start, so each worker writes to an element of its own without a lock and
  // nothing is reallocated under it.
  std::vector<SuiteRun> runs(selected.size());
  std::atomic<std::size_t> next{0};
  const auto work = [&] {
    // The atomic increment gives every position to exactly one worker; a worker stops when its
    // position lies past the end.
    for (std::size_t k = next++; k < order.size(); k = next++) {
      runs[order[k]] = run_one(*selected[order[k]], builds, limit);
    }
  };
  {
    // The closing brace of this block joins the threads, so all results are complete before they
    // are returned.
    std::vector<std::jthread> workers;
    // Between one worker and one per variant: 8 jobs for 3 variants start 3 threads, and 0 jobs
    // start 1.
    for (std::size_t w = 0; w < std::clamp<std::size_t>(jobs, 1, std::max<std::size_t>(order.size(), 1)); ++w) {
      workers.emplace_back(work);
    }
  }
  return runs;
}

}  // namespace fault_matrix
