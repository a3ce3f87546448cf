// The harness's main routine: registry check, options, plan, run, report.
#include "harness/main.hpp"

#include <unistd.h>

#include <cstdlib>
#include <exception>
#include <filesystem>
#include <iostream>
#include <thread>
#include <variant>

#include "execute.hpp"
#include "options.hpp"
#include "report.hpp"
#include "selection.hpp"

namespace harness {
namespace {

// The name the program was started under, without its directory.
std::string program_name(std::string_view program) {
  const std::string name = std::filesystem::path(program).filename().string();
  return name.empty() ? std::string("handoff_integration") : name;
}

bool use_color(ColorChoice choice, Console console) {
  switch (choice) {
    case ColorChoice::always: return true;
    case ColorChoice::never: return false;
    case ColorChoice::automatic: break;
  }
  return console.stdout_is_terminal && !console.no_color;
}

std::unique_ptr<Reporter> make_reporter(const Options& options, std::ostream& out,
                                        std::string_view program, Console console) {
  switch (options.format) {
    case Format::json: return make_json_reporter(out);
    case Format::junit: return make_junit_reporter(out, program);
    case Format::terse: return make_text_reporter(out, true, use_color(options.color, console));
    case Format::pretty: break;
  }
  return make_text_reporter(out, false, use_color(options.color, console));
}

void list(const Plan& plan, std::ostream& out) {
  std::string text;
  for (const PlannedCase& planned : plan.cases) {
    text += std::string(planned.descriptor->name) + ": test";
    if (planned.descriptor->ignored) text += " (ignored)";
    text += "\n";
  }
  out << text;
  out.flush();
}

int run_selected(const Plan& plan, const Options& options, std::ostream& out, std::string_view program,
                 Console console) {
  const auto start = std::chrono::steady_clock::now();
  const std::unique_ptr<Reporter> reporter = make_reporter(options, out, program, console);
  reporter->start(plan.cases.size());
  const std::size_t workers = options.test_threads.value_or(
      default_worker_count(std::thread::hardware_concurrency(), plan.running()));
  const std::vector<Outcome> outcomes = execute(plan, workers, *reporter);

  Summary summary;
  summary.filtered_out = plan.filtered_out;
  for (const Outcome& outcome : outcomes) {
    switch (outcome.verdict) {
      case Verdict::passed: ++summary.passed; break;
      case Verdict::failed: ++summary.failed; break;
      case Verdict::ignored: ++summary.ignored; break;
    }
  }
  summary.duration = std::chrono::steady_clock::now() - start;
  reporter->finish(outcomes, summary);
  return summary.failed > 0 ? exit_failed : exit_all_passed;
}

}  // namespace

int run(std::string_view program, const std::vector<std::string>& arguments, const Registry& registry,
        std::ostream& out, std::ostream& err, Console console) {
  try {
    const std::string name = program_name(program);
    const Registry::Sorted sorted = registry.sorted();
    if (sorted.error) {
      err << "error: the cases cannot run, their names must be unique:\n" << *sorted.error << "\n";
      return exit_bad_registry;
    }

    std::variant<Options, UsageError> parsed = parse_options(arguments);
    if (const auto* usage = std::get_if<UsageError>(&parsed)) {
      err << "error: " << usage->problem << "\n\n" << usage_text(name);
      return exit_usage;
    }
    const Options& options = std::get<Options>(parsed);
    if (options.help) {
      out << usage_text(name);
      out.flush();
      return exit_all_passed;
    }

    const Plan plan = select_cases(sorted.cases, options);
    if (options.list) {
      list(plan, out);
      return exit_all_passed;
    }
    return run_selected(plan, options, out, name, console);
  } catch (const std::exception& error) {
    // Only the harness's own failures get here (no memory, no threads):
    // cases' errors are caught where they run.
    err << "error: the harness failed: " << error.what() << "\n";
    return exit_failed;
  }
}

int main(int argc, char** argv, const Registry& registry) {
  std::vector<std::string> arguments;
  for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i] != nullptr ? argv[i] : "");
  const std::string_view program = argc > 0 && argv[0] != nullptr ? argv[0] : "";

  Console console;
  console.stdout_is_terminal = ::isatty(STDOUT_FILENO) == 1;
  const char* no_color = std::getenv("NO_COLOR");
  console.no_color = no_color != nullptr && no_color[0] != '\0';

  return run(program, arguments, registry, std::cout, std::cerr, console);
}

}  // namespace harness
