#include "execute.hpp"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>

#include "harness/check.hpp"

namespace harness {

std::size_t default_worker_count(unsigned hardware_threads, std::size_t cases_to_run) {
  const std::size_t wanted = std::max<std::size_t>(8, std::size_t{4} * hardware_threads);
  return std::min(wanted, cases_to_run);
}

namespace {

// The failure text of one run of the entry, or nothing when it passed.
std::optional<std::string> failure_of(const CaseDescriptor& descriptor) {
  if (descriptor.entry == nullptr) return "the case has no entry to run";
  try {
    return descriptor.entry();
  } catch (const CaseFailure& failure) {
    return failure.message();
  } catch (const std::exception& error) {
    return "unexpected error: " + std::string(error.what());
  } catch (...) {
    return std::string("unexpected error: the case threw a value that is not a std::exception");
  }
}

}  // namespace

Outcome run_case(const CaseDescriptor& descriptor) {
  Outcome outcome;
  outcome.name = descriptor.name;
  const auto start = std::chrono::steady_clock::now();
  std::optional<std::string> failure = failure_of(descriptor);
  outcome.duration = std::chrono::steady_clock::now() - start;

  if (descriptor.should_fail) {
    failure = failure ? std::nullopt
                      : std::optional<std::string>("the case was expected to fail but it passed");
  }
  if (failure) {
    outcome.verdict = Verdict::failed;
    outcome.message = std::move(*failure);
  }
  return outcome;
}

std::vector<Outcome> execute(const Plan& plan, std::size_t workers, Reporter& reporter) {
  std::vector<Outcome> outcomes(plan.cases.size());
  std::vector<std::size_t> to_run;
  for (std::size_t i = 0; i < plan.cases.size(); ++i) {
    const CaseDescriptor& descriptor = *plan.cases[i].descriptor;
    if (plan.cases[i].runs) {
      to_run.push_back(i);
      continue;
    }
    outcomes[i].name = descriptor.name;
    outcomes[i].verdict = Verdict::ignored;
    outcomes[i].reason = descriptor.ignore_reason;
    reporter.case_finished(outcomes[i]);
  }

  std::mutex report_mutex;  // one case's report at a time, so lines never mix
  std::atomic<std::size_t> next{0};
  auto work = [&] {
    for (std::size_t k = next++; k < to_run.size(); k = next++) {
      const std::size_t i = to_run[k];
      // Each worker writes only the slots it took, so no lock is needed here.
      outcomes[i] = run_case(*plan.cases[i].descriptor);
      const std::lock_guard lock(report_mutex);
      reporter.case_finished(outcomes[i]);
    }
  };

  workers = std::clamp<std::size_t>(workers, 1, std::max<std::size_t>(to_run.size(), 1));
  if (workers == 1) {
    work();
  } else {
    std::vector<std::jthread> threads;
    threads.reserve(workers);
    for (std::size_t w = 0; w < workers; ++w) {
      try {
        threads.emplace_back(work);
      } catch (const std::system_error&) {
        break;  // out of threads: the ones started take all the cases
      }
    }
    if (threads.empty()) work();
  }  // the jthreads join here
  return outcomes;
}

}  // namespace harness
