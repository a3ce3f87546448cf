/*
 * Turns a plan into outcomes. execute() settles the ignored cases itself, then starts workers that
 * draw positions from a shared counter, run each case through run_case() with its retries, and
 * store the outcome in the slot of its plan position. The calling thread meanwhile sleeps on the
 * condition variable in Progress, waking to name slow cases, and leaves once the count of workers
 * reaches zero. Two mutexes divide the shared state: one guards Progress, the other keeps the
 * workers' calls to the reporter apart.
 */
#include "execute.hpp"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <exception>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

#include "current_case.hpp"
#include "harness/check.hpp"

namespace harness {

// With 4 hardware threads and 100 cases this gives 16, with 3 cases 3. A hardware count of 0,
// which the standard library may report when it cannot tell, still gives 8. No cases give 0, which
// execute() raises to 1.
std::size_t default_worker_count(unsigned hardware_threads, std::size_t cases_to_run) {
  const std::size_t wanted = std::max<std::size_t>(8, std::size_t{4} * hardware_threads);
  return std::min(wanted, cases_to_run);
}

namespace {

// The file is only a view, so the text it names has to outlive the exception it was read from.
struct Failure {
  std::string message;
  std::string_view file;
  std::uint32_t line = 0;
  std::vector<std::string> context;
};

// How one run of the entry failed, or nothing when it passed.
std::optional<Failure> body_failure_of(const CaseDescriptor& descriptor) {
  if (descriptor.entry == nullptr) return Failure{"the case has no entry to run", {}, 0, {}};
  try {
    // An entry can fail without throwing, by returning a message; such a failure has no position
    // or context.
    if (std::optional<std::string> text = descriptor.entry()) {
      return Failure{std::move(*text), {}, 0, {}};
    }
    return std::nullopt;
  } catch (const CaseFailure& failure) {
    return Failure{failure.message(), failure.file(), failure.line(), failure.context()};
  } catch (const std::exception& error) {
    return Failure{
        "unexpected error: " + std::string(error.what()), {}, 0, detail::current_case().take_unwound_trace()};
  } catch (...) {
    return Failure{"unexpected error: the case threw a value that is not a std::exception",
                   {},
                   0,
                   detail::current_case().take_unwound_trace()};
  }
}

// The body's failure, else the first release failure; the other release
// failures go under it.
std::optional<Failure> with_release_failures(std::optional<Failure> failure, std::vector<std::string> released) {
  if (released.empty()) return failure;
  // With no failure from the body, the first release problem becomes the message and leaves the
  // list, so that it is not repeated in the context below.
  if (!failure) {
    failure = Failure{"releasing what the case held failed: " + released.front(), {}, 0, {}};
    released.erase(released.begin());
  }
  for (std::string& problem : released) failure->context.push_back("releasing what the case held failed: " + problem);
  return failure;
}

// What the workers and the watching thread share.
struct Progress {
  std::mutex mutex;
  std::condition_variable changed;
  // A case sits in the list from just before its start is reported until after its finish is,
  // retries included, so its running time covers all its attempts.
  struct Running {
    std::size_t position;
    std::chrono::steady_clock::time_point since;
    bool noticed = false;
  };
  std::vector<Running> running;
  std::size_t workers_left = 0;
};

std::string seconds_text(std::chrono::duration<double> duration) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", duration.count());
  return text;
}

// Names each case that has run longer than `slow_after`, once, until every
// worker has ended.
void watch_for_slow_cases(Progress& progress, const Plan& plan, const Execution& execution) {
  // The lock is held except while waiting, so the list cannot change under the loop, and a
  // worker's notification cannot slip in between the check of workers_left and the wait.
  std::unique_lock lock(progress.mutex);
  while (progress.workers_left > 0) {
    auto wake = std::chrono::steady_clock::time_point::max();
    const auto now = std::chrono::steady_clock::now();
    for (Progress::Running& entry : progress.running) {
      if (entry.noticed) continue;
      const auto due =
          entry.since + std::chrono::duration_cast<std::chrono::steady_clock::duration>(execution.slow_after);
      if (due <= now) {
        // Marked even when there is nowhere to write the notice; otherwise the overdue entry would
        // be considered again at each wake.
        entry.noticed = true;
        if (execution.notices != nullptr) {
          *execution.notices << "note: case " << plan.cases[entry.position].descriptor->name
                             << " has been running for over " << seconds_text(execution.slow_after) << " s\n"
                             << std::flush;
        }
      } else {
        // The earliest deadline still ahead decides the sleep: with a limit of 60 s and cases that
        // began 50 s and 20 s ago, the wait is 10 s.
        wake = std::min(wake, due);
      }
    }
    // No deadline was found, so only a worker starting or finishing a case, or ending, gives a
    // reason to look again.
    if (wake == std::chrono::steady_clock::time_point::max()) {
      progress.changed.wait(lock);
    } else {
      progress.changed.wait_until(lock, wake);
    }
  }
}

}  // namespace

namespace {

// Runs a failed case again up to `retries` times; a pass then makes it flaky,
// reported with its failure and the number of runs it took.
template <class Interrupted>
Outcome run_case_with_retries(const CaseDescriptor& descriptor, const Execution& execution, Interrupted interrupted) {
  Outcome outcome = run_case(descriptor, execution);
  // With retries at 2 a case runs at most three times. An interruption stops further attempts but
  // keeps the failure already seen.
  for (std::size_t retry = 1; outcome.verdict == Verdict::failed && retry <= execution.retries && !interrupted();
       ++retry) {
    Outcome again = run_case(descriptor, execution);
    // The time adds up over the attempts: runs of 2 s, 3 s and 1 s are reported as 6 s.
    again.duration += outcome.duration;
    again.attempts = retry + 1;
    if (again.verdict == Verdict::passed) {
      // Only the verdict, count and time come from the passing run; message, context and output
      // stay those of the last failure, which is what a reader of a flaky case needs.
      outcome.verdict = Verdict::flaky;
      outcome.attempts = again.attempts;
      outcome.duration = again.duration;
      break;
    }
    // Still failing: reported by its last failure, naming what every run kept.
    again.kept.insert(again.kept.begin(), outcome.kept.begin(), outcome.kept.end());
    outcome = std::move(again);
  }
  return outcome;
}

}  // namespace

Outcome run_case(const CaseDescriptor& descriptor, const Execution& execution) {
  Outcome outcome;
  outcome.name = descriptor.name;
  const auto start = std::chrono::steady_clock::now();
  detail::CurrentCase& current = detail::current_case();
  current.begin(descriptor.name, execution.case_options, execution.kept_root);
  std::optional<Failure> failure = body_failure_of(descriptor);
  // Closes the body before its failures are weighed; warnings and release failures offered after
  // this are refused by CurrentCase.
  detail::CaseBody body = current.end_body();
  failure = with_release_failures(std::move(failure), std::move(body.release_failures));
  outcome.warnings = std::move(body.warnings);
  // Leaks are considered only when nothing else failed, so they never hide the real message; the
  // warnings stay in the outcome either way.
  if (!failure && execution.leaks_fail && !outcome.warnings.empty()) {
    std::string message = "the case left processes running or files behind, a failure under --leaks fail:";
    for (const std::string& warning : outcome.warnings) message += "\n" + warning;
    failure = Failure{std::move(message), {}, 0, {}};
  }
  // Must follow the leak check, because the notes are told the final result and their lines are
  // kept only for a failure.
  detail::CaseRecord record = current.end(failure.has_value());
  outcome.duration = std::chrono::steady_clock::now() - start;
  outcome.kept = std::move(record.kept);
  outcome.stdout_text = std::move(record.stdout_text);
  outcome.stderr_text = std::move(record.stderr_text);
  if (failure) {
    outcome.verdict = Verdict::failed;
    outcome.message = std::move(failure->message);
    outcome.file = failure->file;
    outcome.line = failure->line;
    outcome.context = std::move(failure->context);
  }
  return outcome;
}

std::vector<Outcome> execute(const Plan& plan, const Execution& execution, Reporter& reporter) {
  std::vector<Outcome> outcomes(plan.cases.size());
  for (std::size_t i = 0; i < plan.cases.size(); ++i) {
    const CaseDescriptor& descriptor = *plan.cases[i].descriptor;
    outcomes[i].name = descriptor.name;
    outcomes[i].repetition = execution.repetition;
    if (plan.cases[i].runs) {
      outcomes[i].verdict = Verdict::not_run;
      continue;
    }
    outcomes[i].verdict = Verdict::ignored;
    outcomes[i].reason = descriptor.ignore_reason;
    // No worker has started yet, so the reporter needs no lock here.
    reporter.case_finished(outcomes[i]);
  }

  const auto interrupted = [&] { return execution.interruption != nullptr && execution.interruption->requested(); };
  Progress progress;
  std::mutex report_mutex;  // one case's report at a time, so lines never mix
  std::atomic<std::size_t> next{0};
  std::atomic<bool> any_failed{false};
  auto work = [&] {
    for (;;) {
      // Asked before a position is drawn, so cases not yet drawn keep the verdict not_run. Cases
      // already running are left to finish.
      if (interrupted() || (execution.fail_fast && any_failed)) break;
      // The atomic increment gives each worker a different position, which is what makes the
      // unlocked writes to outcomes possible.
      const std::size_t k = next++;
      if (k >= execution.order.size()) break;
      const std::size_t i = execution.order[k];
      {
        const std::lock_guard lock(progress.mutex);
        progress.running.push_back({i, std::chrono::steady_clock::now()});
      }
      progress.changed.notify_all();
      {
        const std::lock_guard lock(report_mutex);
        reporter.case_started(plan.cases[i].descriptor->name, execution.repetition);
      }
      // Each worker writes only the slots it took, so no lock is needed here.
      Outcome outcome = run_case_with_retries(*plan.cases[i].descriptor, execution, interrupted);
      outcome.repetition = execution.repetition;
      if (outcome.verdict == Verdict::failed) {
        // Its children were stopped under it: the failure says so, not the case.
        if (interrupted()) outcome.verdict = Verdict::interrupted;
        // A flaky case does not come here, so it does not trigger fail_fast.
        any_failed = true;
      }
      outcomes[i] = std::move(outcome);
      {
        const std::lock_guard lock(report_mutex);
        reporter.case_finished(outcomes[i]);
      }
      {
        const std::lock_guard lock(progress.mutex);
        std::erase_if(progress.running, [&](const Progress::Running& entry) { return entry.position == i; });
      }
      progress.changed.notify_all();
    }
    {
      const std::lock_guard lock(progress.mutex);
      --progress.workers_left;
    }
    progress.changed.notify_all();
  };

  const std::size_t workers =
      std::clamp<std::size_t>(execution.workers, 1, std::max<std::size_t>(execution.order.size(), 1));
  {
    std::vector<std::jthread> threads;
    threads.reserve(workers);
    for (std::size_t w = 0; w < workers; ++w) {
      {
        const std::lock_guard lock(progress.mutex);
        // Counted before the thread starts: a quick worker could otherwise decrement the count
        // from zero, and the watcher could see zero and leave too early.
        ++progress.workers_left;
      }
      try {
        threads.emplace_back(work);
      } catch (const std::system_error&) {
        const std::lock_guard lock(progress.mutex);
        // Takes back the count for a thread that never started, or the watcher would wait for it
        // forever.
        --progress.workers_left;
        break;  // out of threads: the ones started take all the cases
      }
    }
    if (threads.empty()) {
      // Not even one thread could be started, so the calling thread does the work itself, without
      // notices of slow cases. The count is set to 1 because work() decrements it at its end.
      progress.workers_left = 1;
      work();
    } else {
      watch_for_slow_cases(progress, plan, execution);
    }
  }  // the jthreads join here
  return outcomes;
}

}  // namespace harness
