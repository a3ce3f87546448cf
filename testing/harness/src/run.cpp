// harness::run: the command line of a test program, from its arguments to
// its exit status.
#include <chrono>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>

#include "harness/main.hpp"
#include "last_failed.hpp"
#include "listing.hpp"
#include "options.hpp"
#include "report_formats.hpp"
#include "run_selected.hpp"
#include "selection.hpp"
#include "sharding.hpp"
#include "under_test.hpp"
#include "usage_text.hpp"
#include "written_status.hpp"

namespace harness {
namespace {

// The name the program was started under, without its directory.
std::string program_name(std::string_view program) {
  // For "/build/bin/core_tests" this is "core_tests". An empty path, or one that ends in a slash,
  // has no file name, hence the fallback below.
  const std::string name = std::filesystem::path(program).filename().string();
  return name.empty() ? std::string("test-program") : name;
}

}  // namespace

int run(std::string_view program, const std::vector<std::string>& arguments, const Registry& registry,
        std::ostream& out, std::ostream& err, const RunEnvironment& environment) {
  try {
    const std::string name = program_name(program);
    // Must live until this function returns: the plan made below holds pointers to the descriptors
    // in `sorted.cases`.
    const Registry::Sorted sorted = registry.sorted();
    // Checked before the arguments are parsed, so names that clash end even a --help run with
    // exit_bad_registry.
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
    // Edits the filters and skips in place, so it has to come before select_cases and
    // describe_selection read them. For the program "core_tests", the filter "core_tests.parses"
    // becomes "parses".
    accept_reported_names(options, name);
    if (options.help) {
      out << usage_text(name, environment.run_time_limit);
      return written_status(out, err);
    }
    if (options.version) {
      out << name << " " << HARNESS_VERSION << "\n";
      if (environment.under_test) {
        out << "testing " << under_test_text(describe_under_test(*environment.under_test)) << "\n";
      }
      return written_status(out, err);
    }

    std::variant<std::optional<Shard>, UsageError> shard = shard_for(options, environment.variables);
    if (const auto* usage = std::get_if<UsageError>(&shard)) {
      err << "error: " << usage->problem << "\n";
      return exit_usage;
    }
    // The option wins, then a HANDOFF_TIMEOUT that is not empty, then the default of the
    // environment. When the option is given, the variable is not even parsed.
    if (!options.run_time_limit) {
      // Under ctest, where no option reaches the program, a variable sets it.
      if (const auto variable = environment.variables.find("HANDOFF_TIMEOUT");
          variable != environment.variables.end() && !variable->second.empty()) {
        auto limit = parse_timeout(variable->second, "HANDOFF_TIMEOUT");
        if (const auto* usage = std::get_if<UsageError>(&limit)) {
          err << "error: " << usage->problem << "\n";
          return exit_usage;
        }
        options.run_time_limit = std::get<std::chrono::seconds>(limit);
      } else {
        options.run_time_limit = environment.run_time_limit;
      }
    }
    if (options.last_failed) {
      if (!environment.state_directory) {
        err << "error: --last-failed: " << name << " keeps no state between runs (see " << name << " --help)\n";
        return exit_usage;
      }
      const auto names = read_last_failed(last_failed_file(*environment.state_directory, name));
      // The remembered names narrow the selection together with the filters and skips of the
      // command line. With no names, `options.only` stays empty, which select_cases takes as no
      // restriction.
      if (names && !names->empty()) {
        options.only = *names;
      } else {
        err << "note: --last-failed: no case failed in the last run; running the whole selection\n";
      }
    }
    const Plan plan = select_cases(sorted.cases, options, std::get<std::optional<Shard>>(shard));
    // `selected` counts before sharding, so a shard left without cases is no error: with 2 cases
    // selected and 4 shards, shard 3 runs nothing, yet `selected` is 2.
    if (plan.selected == 0 && !options.allow_empty) {
      err << "error: no case was selected by" << describe_selection(options) << "\n(--allow-empty accepts that)\n";
      return exit_nothing_selected;
    }
    // Comes after the selection, so the listing obeys filters and shard, and before the status
    // file is touched, so listing leaves that file alone.
    if (options.list) {
      list_cases(plan, options.format->listing, out);
      return written_status(out, err);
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

}  // namespace harness
