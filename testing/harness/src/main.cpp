// The harness's main routine: registry check, options, plan, run, report.
#include "harness/main.hpp"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <iostream>
#include <random>
#include <thread>
#include <variant>

#include <nlohmann/json.hpp>

#include "case_record_state.hpp"
#include "execute.hpp"
#include "last_failed.hpp"
#include "options.hpp"
#include "report.hpp"
#include "report_file.hpp"
#include "selection.hpp"
#include "sharding.hpp"
#include "signal_watch.hpp"
#include "terminal.hpp"
#include "under_test.hpp"
#include "warnings.hpp"

namespace harness {
namespace {

// The name the program was started under, without its directory.
std::string program_name(std::string_view program) {
  const std::string name = std::filesystem::path(program).filename().string();
  return name.empty() ? std::string("test-program") : name;
}

bool use_color(ColorChoice choice, Console console) {
  switch (choice) {
    case ColorChoice::always: return true;
    case ColorChoice::never: return false;
    case ColorChoice::automatic: break;
  }
  return console.stdout_is_terminal && !console.no_color;
}

std::unique_ptr<Reporter> make_reporter(const Options& options, std::ostream& out, std::string_view program,
                                        Console console) {
  switch (options.format) {
    case Format::json: return make_json_reporter(out);
    case Format::junit: return make_junit_reporter(out, program);
    case Format::terse: return make_text_reporter(out, true, use_color(options.color, console));
    case Format::pretty: break;
  }
  return make_text_reporter(out, false, use_color(options.color, console));
}

// One line per case: "NAME: test" (" (ignored)" after ignored ones), or with
// --format json one object per line with the reason and source position.
void list(const Plan& plan, const Options& options, std::ostream& out) {
  std::string text;
  for (const PlannedCase& planned : plan.cases) {
    const CaseDescriptor& descriptor = *planned.descriptor;
    if (options.format == Format::json) {
      nlohmann::json entry;
      entry["event"] = "listed";
      entry["name"] = std::string(descriptor.name);
      entry["ignored"] = descriptor.ignored;
      entry["reason"] =
          descriptor.ignore_reason ? nlohmann::json(std::string(*descriptor.ignore_reason)) : nlohmann::json(nullptr);
      entry["file"] = std::string(descriptor.position.file);
      entry["line"] = descriptor.position.line;
      text += entry.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
      continue;
    }
    text += std::string(descriptor.name) + ": test";
    if (descriptor.ignored) text += " (ignored)";
    text += "\n";
  }
  out << text;
  out.flush();
}

// exit_all_passed when everything written to `out` got there; otherwise says
// so on `err`.
int written(std::ostream& out, std::ostream& err) {
  if (out.flush()) return exit_all_passed;
  err << "error: cannot write to standard output: " << write_problem(out) << "\n";
  return exit_report_failed;
}

std::string describe_selection(const Options& options) {
  std::string text;
  for (const std::string& filter : options.filters) text += " '" + filter + "'";
  for (const std::string& skip : options.skips) text += " --skip '" + skip + "'";
  if (options.exact) text += " --exact";
  if (options.ignored == IgnoredCases::only) text += " --ignored";
  return text.empty() ? " (no filters: there are no cases)" : text;
}

std::uint64_t fresh_seed() {
  std::random_device device;
  return (static_cast<std::uint64_t>(device()) << 32) ^ device() ^
         static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
}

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

// Updates the --last-failed list: the cases that ran leave it or join it by
// how they ended, the others keep their place, so that runs of a few cases
// at a time (as ctest makes them) add up to the last outcome of each.
void remember_failures(const std::filesystem::path& directory, std::string_view program,
                       const std::vector<Outcome>& outcomes, std::ostream& err) {
  const std::filesystem::path file = last_failed_file(directory, program);
  std::vector<std::string> failed = read_last_failed(file).value_or(std::vector<std::string>{});
  for (const Outcome& outcome : outcomes) {
    if (outcome.verdict == Verdict::ignored || outcome.verdict == Verdict::not_run) continue;
    std::erase(failed, outcome.name);
  }
  for (const Outcome& outcome : outcomes) {
    const bool unfinished = outcome.verdict == Verdict::failed || outcome.verdict == Verdict::interrupted ||
                            outcome.verdict == Verdict::flaky;
    if (unfinished && std::find(failed.begin(), failed.end(), outcome.name) == failed.end()) {
      failed.emplace_back(outcome.name);
    }
  }
  if (auto problem = write_last_failed(file, failed)) {
    err << "warning: --last-failed will not know this run: " << *problem << "\n";
  }
}

int run_selected(const Plan& plan, const Options& options, std::optional<Shard> shard, std::ostream& out,
                 std::ostream& err, std::string_view program, const RunEnvironment& environment) {
  const auto start = std::chrono::steady_clock::now();
  // A report that cannot be written is said on stderr, stops the run (when
  // it can be stopped) and makes the exit status say so.
  std::atomic<bool> report_failed{false};
  const auto on_report_failure = [&](const std::string& problem) {
    err << "error: " << problem << "\n" << std::flush;
    report_failed = true;
    if (environment.stop_early) environment.stop_early();
  };
  std::vector<std::unique_ptr<Reporter>> reporters;
  reporters.push_back(make_checked_reporter(make_reporter(options, out, program, environment.console), out,
                                            "standard output", on_report_failure));
  std::unique_ptr<DescriptorOutput> xml_file;
  if (const auto xml_path = environment.variables.find("XML_OUTPUT_FILE");
      xml_path != environment.variables.end() && !xml_path->second.empty()) {
    auto opened = open_report_file("XML_OUTPUT_FILE", xml_path->second);
    if (const auto* problem = std::get_if<UsageError>(&opened)) {
      err << "error: " << problem->problem << "\n";
      return exit_usage;
    }
    xml_file = std::move(std::get<std::unique_ptr<DescriptorOutput>>(opened));
    reporters.push_back(make_checked_reporter(make_junit_reporter(*xml_file, program), *xml_file,
                                              "XML_OUTPUT_FILE '" + xml_path->second + "'", on_report_failure));
  }
  if (environment.before_cases) {
    if (const std::optional<std::string> problem = environment.before_cases()) {
      err << "error: " << *problem << "\n";
      return exit_usage;
    }
  }
  const std::unique_ptr<Reporter> reporter = make_tee_reporter(std::move(reporters));

  RunInfo info;
  info.reported = plan.cases.size();
  info.running = plan.running();
  info.filtered_out = plan.filtered_out;
  info.repeat = options.repeat;
  if (options.shuffle) info.seed = options.seed.value_or(fresh_seed());
  if (shard) {
    info.shard_index = shard->index;
    info.shard_total = shard->total;
  }
  if (environment.under_test) info.under_test = describe_under_test(*environment.under_test);
  reporter->start(info);

  std::optional<std::filesystem::path> kept_root;
  if (const auto outputs = environment.variables.find("TEST_UNDECLARED_OUTPUTS_DIR");
      outputs != environment.variables.end() && !outputs->second.empty()) {
    kept_root = std::filesystem::absolute(outputs->second);
  }
  detail::set_keeping(options.keep_failed, kept_root);
  struct KeepingEnds {
    ~KeepingEnds() { detail::set_keeping(false, std::nullopt); }
  } keeping_ends;

  Execution execution;
  execution.workers =
      options.test_threads.value_or(default_worker_count(std::thread::hardware_concurrency(), plan.running()));
  execution.fail_fast = options.fail_fast;
  execution.retries = options.retries;
  execution.leaks_fail = options.leaks_fail;
  detail::set_output_cap(options.output_cap);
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
    count(summary, these);
    outcomes.insert(outcomes.end(), std::make_move_iterator(these.begin()), std::make_move_iterator(these.end()));
    const bool interrupted = environment.interruption != nullptr && environment.interruption->requested();
    if (interrupted || summary.interrupted > 0 || report_failed) break;
    if (summary.failed > 0 && !options.no_fail_fast) break;
  }
  if (environment.interruption != nullptr) summary.interrupted_by = environment.interruption->signal();
  summary.duration = std::chrono::steady_clock::now() - start;
  reporter->finish(outcomes, summary);
  if (environment.state_directory) remember_failures(*environment.state_directory, program, outcomes, err);
  if (summary.interrupted_by != 0) return exit_interrupted_base + summary.interrupted_by;
  if (report_failed) return exit_report_failed;
  const bool flaky_failed = options.flaky_fails && summary.flaky > 0;
  return summary.failed > 0 || flaky_failed ? exit_failed : exit_all_passed;
}

}  // namespace

int run(std::string_view program, const std::vector<std::string>& arguments, const Registry& registry,
        std::ostream& out, std::ostream& err, const RunEnvironment& environment) {
  try {
    const std::string name = program_name(program);
    const Registry::Sorted sorted = registry.sorted();
    if (sorted.error) {
      err << "error: the cases cannot run, their names must be unique:\n" << *sorted.error << "\n";
      return exit_bad_registry;
    }

    std::variant<Options, UsageError> parsed = parse_options(arguments);
    if (const auto* usage = std::get_if<UsageError>(&parsed)) {
      err << "error: " << usage->problem << " (see " << name << " --help)\n";
      return exit_usage;
    }
    Options& options = std::get<Options>(parsed);
    if (options.help) {
      out << usage_text(name);
      return written(out, err);
    }
    if (options.version) {
      out << name << " " << HARNESS_VERSION << "\n";
      if (environment.under_test) {
        out << "testing " << under_test_text(describe_under_test(*environment.under_test)) << "\n";
      }
      return written(out, err);
    }

    std::variant<std::optional<Shard>, UsageError> shard = shard_for(options, environment.variables);
    if (const auto* usage = std::get_if<UsageError>(&shard)) {
      err << "error: " << usage->problem << "\n";
      return exit_usage;
    }
    if (options.last_failed) {
      if (!environment.state_directory) {
        err << "error: --last-failed: " << name << " keeps no state between runs (see " << name << " --help)\n";
        return exit_usage;
      }
      const auto names = read_last_failed(last_failed_file(*environment.state_directory, name));
      if (names && !names->empty()) {
        options.only = *names;
      } else {
        err << "note: --last-failed: no case failed in the last run; running the whole selection\n";
      }
    }
    const Plan plan = select_cases(sorted.cases, options, std::get<std::optional<Shard>>(shard));
    if (plan.selected == 0 && !options.allow_empty) {
      err << "error: no case was selected by" << describe_selection(options) << "\n(--allow-empty accepts that)\n";
      return exit_nothing_selected;
    }
    if (options.list) {
      list(plan, options, out);
      return written(out, err);
    }
    if (auto problem = touch_shard_status_file(environment.variables)) {
      err << "error: " << problem->problem << "\n";
      return exit_usage;
    }
    return run_selected(plan, options, std::get<std::optional<Shard>>(shard), out, err, name, environment);
  } catch (const std::exception& error) {
    // Only the harness's own failures get here (no memory, no threads):
    // cases' errors are caught where they run.
    err << "error: the harness failed: " << error.what() << "\n";
    return exit_failed;
  }
}

int main(int argc, char** argv, const Registry& registry, const MainOptions& options) {
  std::vector<std::string> arguments;
  for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i] != nullptr ? argv[i] : "");
  const std::string_view program = argc > 0 && argv[0] != nullptr ? argv[0] : "";

  // Before anything opens a file: a closed 0, 1 or 2 would be taken by it,
  // and the report would land there.
  occupy_closed_standard_descriptors();
  RunEnvironment environment;
  environment.console.stdout_is_terminal = detail::stdout_shows_colour();
  const char* no_color = std::getenv("NO_COLOR");
  environment.console.no_color = no_color != nullptr && no_color[0] != '\0';
  environment.under_test = options.under_test;
  environment.state_directory = options.state_directory;
  for (const char* name : {"TEST_TOTAL_SHARDS", "TEST_SHARD_INDEX", "TEST_SHARD_STATUS_FILE", "XML_OUTPUT_FILE",
                           "TEST_UNDECLARED_OUTPUTS_DIR"}) {
    if (const char* value = std::getenv(name)) environment.variables[name] = value;
  }
  environment.before_cases = options.before_cases;

  Interruption interruption;
  environment.interruption = &interruption;
  environment.stop_early = [&] {
    interruption.request_without_signal();
    if (options.on_interrupt) options.on_interrupt();
  };
  // Written straight to the descriptor, so that a failed write is seen at
  // once and with its reason.
  DescriptorOutput out(STDOUT_FILENO, false);
  int status = exit_failed;
  {
    const detail::SignalWatch watch(interruption, options.on_interrupt);
    status = run(program, arguments, registry, out, std::cerr, environment);
    if (options.at_end) options.at_end();
  }
  if (const int signal = interruption.signal(); signal != 0) {
    std::cerr.flush();
    detail::die_by(signal);  // so the parent sees how the run ended
  }
  return status;
}

}  // namespace harness
