/*
 * Runs a plan from opened reports to exit status. The reports are opened first and the
 * before_cases hook is called next, so either can still refuse the run before the reporter has
 * started. The reporter then gets one start, the outcomes of up to `options.repeat` executions,
 * and one finish with the totals. A report failure at any point goes through a shared flag, which
 * ends the repetitions and is looked at again when the status is chosen.
 */
#include "run_selected.hpp"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

#include "execute.hpp"
#include "kept_root.hpp"
#include "last_failed.hpp"
#include "report_outputs.hpp"
#include "under_test.hpp"

namespace harness {
namespace {

// The standard lets random_device be deterministic, so the clock is mixed in to make the seeds of
// two runs differ even then. The first draw fills the upper 32 bits, the second the lower ones.
std::uint64_t fresh_seed() {
  std::random_device device;
  return (static_cast<std::uint64_t>(device()) << 32) ^ device() ^
         static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
}

// Adds to what the summary already holds, so calling it once per repetition gives totals over all
// of them: a case that passes in 3 repetitions counts as 3 passed.
void count(Summary& summary, const std::vector<Outcome>& outcomes) {
  for (const Outcome& outcome : outcomes) {
    switch (outcome.verdict) {
      case Verdict::passed: ++summary.passed; break;
      case Verdict::failed: ++summary.failed; break;
      case Verdict::flaky: ++summary.flaky; break;
      case Verdict::ignored: ++summary.ignored; break;
      case Verdict::interrupted: ++summary.interrupted; break;
      case Verdict::not_run: ++summary.not_run; break;
    }
  }
}

}  // namespace

int run_selected(const Plan& plan, const Options& options, std::optional<Shard> shard, std::ostream& out,
                 std::ostream& err, std::string_view program, const RunEnvironment& environment) {
  const auto start = std::chrono::steady_clock::now();
  // A report that cannot be written is said on stderr, stops the run (when
  // it can be stopped) and makes the exit status say so.
  std::atomic<bool> report_failed{false};
  // Refers to `report_failed` and `err` instead of copying them, so it may be called only while
  // this function runs. `outputs` is declared after the flag and therefore destroyed before it.
  const auto on_report_failure = [&](const std::string& problem) {
    err << "error: " << problem << "\n" << std::flush;
    report_failed = true;
    if (environment.stop_early) environment.stop_early();
  };
  std::variant<ReportOutputs, UsageError> outputs =
      open_report_outputs(options, out, program, environment, on_report_failure);
  if (const auto* problem = std::get_if<UsageError>(&outputs)) {
    err << "error: " << problem->problem << "\n";
    return exit_usage;
  }
  if (environment.before_cases) {
    if (const std::optional<std::string> problem = environment.before_cases()) {
      err << "error: " << *problem << "\n";
      return exit_usage;
    }
  }
  const std::unique_ptr<Reporter>& reporter = std::get<ReportOutputs>(outputs).reporter;

  RunInfo info;
  info.reported = plan.cases.size();
  info.running = plan.running();
  info.filtered_out = plan.filtered_out;
  info.repeat = options.repeat;
  // The seed is set only when shuffling; without one, start_order keeps name order. It goes into
  // both `info` and `summary`, so that the reports can name the seed that replays the run.
  if (options.shuffle) info.seed = options.seed.value_or(fresh_seed());
  if (shard) {
    info.shard_index = shard->index;
    info.shard_total = shard->total;
  }
  if (environment.under_test) info.under_test = describe_under_test(*environment.under_test);
  reporter->start(info);

  std::optional<std::filesystem::path> kept_root;
  // Made absolute here, so that a later change of the working directory cannot move where kept
  // files go. An empty variable counts as unset.
  if (const auto outputs = environment.variables.find("TEST_UNDECLARED_OUTPUTS_DIR");
      outputs != environment.variables.end() && !outputs->second.empty()) {
    kept_root = std::filesystem::absolute(outputs->second);
  }
  detail::KeptRoot kept(std::move(kept_root));

  Execution execution;
  // hardware_concurrency may return 0 when the number is unknown, so that value can reach
  // default_worker_count.
  execution.workers =
      options.test_threads.value_or(default_worker_count(std::thread::hardware_concurrency(), plan.running()));
  execution.fail_fast = options.fail_fast;
  execution.retries = options.retries;
  execution.leaks_fail = options.leaks_fail;
  execution.case_options.keep_failed = options.keep_failed;
  execution.case_options.output_cap = options.output_cap;
  execution.case_options.run_time_limit = options.run_time_limit;
  // `kept` and `err` are passed by address, and each repetition uses the same two, so both must
  // outlive the loop below.
  execution.kept_root = &kept;
  execution.interruption = environment.interruption;
  execution.slow_after = environment.slow_after;
  execution.notices = &err;

  Summary summary;
  summary.filtered_out = plan.filtered_out;
  summary.repeat = options.repeat;
  summary.flaky_fails = options.flaky_fails;
  summary.seed = info.seed;
  summary.durations = options.durations;
  std::vector<Outcome> outcomes;
  for (std::size_t repetition = 1; repetition <= options.repeat; ++repetition) {
    summary.repetitions = repetition;
    execution.repetition = repetition;
    // Each repetition its own order, all of them replayed by the one seed.
    execution.order = start_order(plan, info.seed ? std::optional(*info.seed + repetition - 1) : std::nullopt);
    std::vector<Outcome> these = execute(plan, execution, *reporter);
    // Done before the next line moves the outcomes out of `these`.
    count(summary, these);
    outcomes.insert(outcomes.end(), std::make_move_iterator(these.begin()), std::make_move_iterator(these.end()));
    // Asked directly as well as through the counts: a request that arrives when the last case has
    // already ended leaves no outcome marked interrupted.
    const bool interrupted = environment.interruption != nullptr && environment.interruption->requested();
    if (interrupted || summary.interrupted > 0 || report_failed) break;
    // A flaky case does not end the repetitions, even when `flaky_fails` makes it fail the run at
    // the end.
    if (summary.failed > 0 && !options.no_fail_fast) break;
  }
  if (environment.interruption != nullptr) summary.interrupted_by = environment.interruption->signal();
  summary.duration = std::chrono::steady_clock::now() - start;
  reporter->finish(outcomes, summary);
  // Also done for an interrupted run, before the status is chosen; a later --last-failed run reads
  // what is stored under this program name.
  if (environment.state_directory) remember_failures(*environment.state_directory, program, outcomes, err);
  // The most pressing reason wins: an interruption hides a failed report, and a failed report
  // hides failed cases. The flag is read after finish, so a failure reported while finishing
  // counts too.
  if (summary.interrupted_by != 0) return exit_interrupted_base + summary.interrupted_by;
  if (report_failed) return exit_report_failed;
  const bool flaky_failed = options.flaky_fails && summary.flaky > 0;
  return summary.failed > 0 || flaky_failed ? exit_failed : exit_all_passed;
}

}  // namespace harness
