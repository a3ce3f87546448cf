// The command line: what each option line selects, and how bad ones are refused.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "harness/case_options.hpp"
#include "harness/main.hpp"
#include "harness/registry.hpp"
#include "harness_run.hpp"

using ::testing::HasSubstr;
using ::testing::Not;

namespace harness_test {
namespace {

// Runs the harness in-process with one argument list after another and compares what it selected,
// printed or refused. The selection rows share the seven cases registered here, five plain and two
// ignored; select runs them and sorts the JSON report into sets, so in each row the cases run,
// ignored and filtered out add up to seven. The other tests build small registries of their own.
// Where they must know whether or how a case ran, the case writes to a static variable, which a
// lambda without captures can reach, and the test resets it before use.
harness::Registry selection_registry() {
  harness::Registry registry;
  for (std::string_view name : {"alpha", "alpha_beta", "beta", "trampoline_forwards", "guard_trampoline"}) {
    registry.add(make_case(name));
  }
  registry.add(make_ignored_case("slow_alpha", "needs a long-running fixture"));
  registry.add(make_ignored_case("slow_gamma", "flaky upstream"));
  return registry;
}

// ignored holds the cases reported but not run; an ignored case that an option made run belongs in
// ran. The -1 is no possible count, so it cannot pass for a result.
struct Selection {
  std::set<std::string> ran;
  std::set<std::string> ignored;
  long filtered_out = -1;
};

Selection select(const std::vector<std::string>& options) {
  // First, so that a "--" among the options leaves them alone; rows that
  // select nothing are about selection here, not about the exit status.
  std::vector<std::string> arguments = {"--format", "json", "--allow-empty"};
  arguments.insert(arguments.end(), options.begin(), options.end());
  // The registry is a temporary that lives until run_harness returns; the result holds only
  // strings of its own.
  const HarnessRun run = run_harness(selection_registry(), arguments);
  EXPECT_EQ(run.status, harness::exit_all_passed) << run.err;
  Selection selection;
  // A line that is not an event makes json_report fail the test and return null, on which at()
  // throws, so no row is compared against half a report.
  const nlohmann::json report = json_report(run);
  for (const auto& entry : report.at("cases")) {
    // Any outcome but "ignored" counts as having run; the check below then rules out failures
    // among them.
    const std::string outcome = entry.at("outcome");
    (outcome == "ignored" ? selection.ignored : selection.ran).insert(entry.at("name").get<std::string>());
    EXPECT_NE(outcome, "failed");
  }
  selection.filtered_out = report.at("filtered_out").get<long>();
  return selection;
}

TEST(OptionsTest, OptionLinesSelectCases) {
  struct Row {
    std::vector<std::string> options;
    std::set<std::string> ran;
    std::set<std::string> ignored;
    long filtered_out;
  };
  // The expected sets are ordered by name, so the order of registration plays no part in the
  // comparison.
  const std::set<std::string> all_plain = {"alpha", "alpha_beta", "beta", "guard_trampoline", "trampoline_forwards"};
  // Filters match anywhere in a name and add up: "beta" and "guard" pick alpha_beta, beta and
  // guard_trampoline, leaving 4 out. --skip wins over a filter: "alpha" matches alpha, alpha_beta
  // and slow_alpha, then "alpha_" drops alpha_beta, so one runs, one is ignored and 5 are out.
  // --exact applies to --skip as well, which is why only alpha goes in that row. With --ignored
  // the five plain cases count as filtered out.
  const Row rows[] = {
      {{}, all_plain, {"slow_alpha", "slow_gamma"}, 0},
      {{"trampoline"}, {"guard_trampoline", "trampoline_forwards"}, {}, 5},
      {{"alpha"}, {"alpha", "alpha_beta"}, {"slow_alpha"}, 4},
      {{"beta", "guard"}, {"alpha_beta", "beta", "guard_trampoline"}, {}, 4},
      {{"--exact", "alpha"}, {"alpha"}, {}, 6},
      {{"--exact", "alph"}, {}, {}, 7},
      {{"alpha", "--exact"}, {"alpha"}, {}, 6},  // options apply wherever they stand
      {{"--skip", "beta"}, {"alpha", "guard_trampoline", "trampoline_forwards"}, {"slow_alpha", "slow_gamma"}, 2},
      {{"--skip=beta", "--skip", "slow"}, {"alpha", "guard_trampoline", "trampoline_forwards"}, {}, 4},
      {{"--exact", "--skip", "alpha"},
       {"alpha_beta", "beta", "guard_trampoline", "trampoline_forwards"},
       {"slow_alpha", "slow_gamma"},
       1},
      {{"alpha", "--skip", "alpha_"}, {"alpha"}, {"slow_alpha"}, 5},
      {{"--ignored"}, {"slow_alpha", "slow_gamma"}, {}, 5},
      {{"--ignored", "gamma"}, {"slow_gamma"}, {}, 6},
      {{"--include-ignored"},
       {"alpha", "alpha_beta", "beta", "guard_trampoline", "trampoline_forwards", "slow_alpha", "slow_gamma"},
       {},
       0},
      {{"--include-ignored", "alpha"}, {"alpha", "alpha_beta", "slow_alpha"}, {}, 4},
      {{"nothing_matches"}, {}, {}, 7},
      {{"--", "--exact"}, {}, {}, 7},  // after "--" everything is a filter
      // The names ctest and JUnit show: the program's name, a dot, the case.
      {{"--exact", "suite_under_test.alpha"}, {"alpha"}, {}, 6},
      {{"suite_under_test.trampoline_*"}, {"trampoline_forwards"}, {}, 6},
      {{"--skip", "suite_under_test.beta"},
       {"alpha", "guard_trampoline", "trampoline_forwards"},
       {"slow_alpha", "slow_gamma"},
       2},
      {{"--exact", "other_program.alpha"}, {}, {}, 7},
  };
  for (const Row& row : rows) {
    // The quotes keep each option's bounds visible in the failure trace.
    std::string line;
    for (const std::string& option : row.options) line += "'" + option + "' ";
    SCOPED_TRACE("options: " + line);
    const Selection selection = select(row.options);
    EXPECT_EQ(selection.ran, row.ran);
    EXPECT_EQ(selection.ignored, row.ignored);
    EXPECT_EQ(selection.filtered_out, row.filtered_out);
  }
}

TEST(OptionsTest, ListShowsSelectedCasesWithoutRunningThem) {
  static int runs = 0;
  // A static keeps its value when the test is repeated in one process, so it is set back here.
  runs = 0;
  harness::Registry registry;
  // b_case is added before a_case on purpose for the check below: the list comes out in name
  // order, not in order of registration.
  registry.add(make_case("b_case", [] {
    ++runs;
    return std::optional<std::string>();
  }));
  registry.add(make_case("a_case", [] {
    ++runs;
    return std::optional<std::string>();
  }));
  registry.add(make_ignored_case("c_case", "later"));

  HarnessRun run = run_harness(registry, {"--list"});
  EXPECT_EQ(run.status, harness::exit_all_passed);
  EXPECT_EQ(run.out, "a_case: test\nb_case: test\nc_case: test (ignored)\n");
  EXPECT_EQ(run.err, "");

  // Only the ignored case is left, and it is still marked as ignored although --ignored would make
  // it run.
  run = run_harness(registry, {"--list", "--ignored"});
  EXPECT_EQ(run.out, "c_case: test (ignored)\n");
  run = run_harness(registry, {"--list", "--skip", "a_"});
  EXPECT_EQ(run.out, "b_case: test\nc_case: test (ignored)\n");
  // Checked once at the end, so it covers all three listings.
  EXPECT_EQ(runs, 0);
}

TEST(OptionsTest, HelpPrintsUsageOnStdoutAndRunsNothing) {
  static int runs = 0;
  runs = 0;
  harness::Registry registry;
  registry.add(make_case("a_case", [] {
    ++runs;
    return std::optional<std::string>();
  }));
  // Both spellings must give the same usage text.
  for (const std::string help : {"--help", "-h"}) {
    const HarnessRun run = run_harness(registry, {help});
    EXPECT_EQ(run.status, harness::exit_all_passed);
    EXPECT_THAT(run.out, HasSubstr("Usage: suite_under_test [OPTIONS] [FILTER...]"));
    // Besides options, the usage has to name the environment variables, the default number of
    // threads, the signal and the exit status for an empty selection. These are plain substrings:
    // "--ignored" must stand there by itself, as "--include-ignored" does not contain it.
    for (const char* option : {"--exact",
                               "--skip",
                               "--ignored",
                               "--include-ignored",
                               "--allow-empty",
                               "--shard",
                               "TEST_TOTAL_SHARDS",
                               "TEST_SHARD_INDEX",
                               "TEST_SHARD_STATUS_FILE",
                               "XML_OUTPUT_FILE",
                               "--test-threads",
                               "max(8, 4 x cores)",
                               "--repeat",
                               "--shuffle",
                               "--seed",
                               "--fail-fast",
                               "--list",
                               "--format",
                               "--quiet",
                               "--color",
                               "--help",
                               "SIGINT",
                               "4 when nothing was selected"}) {
      EXPECT_THAT(run.out, HasSubstr(option)) << option;
    }
    EXPECT_EQ(run.err, "");
  }
  EXPECT_EQ(runs, 0);
}

TEST(OptionsTest, BadOptionsGiveUsageOnStderrNamingTheProblem) {
  // problem is only a part of the message, so later rows for the same option can check just the
  // quoted value.
  struct Row {
    std::vector<std::string> arguments;
    std::string problem;
  };
  // Numbers are digits only: a sign, a space, a trailing letter or nothing at all is refused.
  // Several rows sit just past a limit: 18446744073709551616 is 2^64, one more than the largest
  // seed; 86401 is one second too many; shard 2/2 is out because two shards are numbered 0 and 1.
  // "--help" with "--bogus" shows that the whole line is checked before help is given, and "--"
  // followed by "" that an empty filter is refused there too.
  const Row rows[] = {
      {{"--frobnicate"}, "unknown option '--frobnicate'"},
      {{"-x"}, "unknown option '-x'"},
      {{"--test-threads"}, "option --test-threads needs a value"},
      {{"--skip"}, "option --skip needs a value"},
      {{"--format"}, "option --format needs a value"},
      {{"--color"}, "option --color needs a value"},
      {{"--test-threads", "0"}, "--test-threads expects a whole number of at least 1, got '0'"},
      {{"--test-threads=0"}, "got '0'"},
      {{"--test-threads", "-1"}, "got '-1'"},
      {{"--test-threads", "+2"}, "got '+2'"},
      {{"--test-threads", "two"}, "got 'two'"},
      {{"--test-threads", "3x"}, "got '3x'"},
      {{"--test-threads", " 3"}, "got ' 3'"},
      {{"--test-threads="}, "got ''"},
      {{"--test-threads", "99999999999999999999999"}, "'99999999999999999999999' is too large"},
      {{"--format", "xml"}, "--format expects pretty, terse, json or junit, got 'xml'"},
      {{"--format=JSON"}, "got 'JSON'"},
      {{"--color", "sometimes"}, "--color expects auto, always or never, got 'sometimes'"},
      {{"--exact=yes"}, "option --exact takes no value, got 'yes'"},
      {{"--list="}, "option --list takes no value"},
      {{"--ignored", "--include-ignored"}, "--ignored and --include-ignored cannot be used together"},
      {{"--help", "--bogus"}, "unknown option '--bogus'"},
      {{""}, "a FILTER must not be empty"},
      {{"--", ""}, "a FILTER must not be empty"},
      {{"--skip="}, "--skip needs a FILTER, got an empty one"},
      {{"--skip", ""}, "--skip needs a FILTER, got an empty one"},
      {{"--allow-empty=1"}, "option --allow-empty takes no value"},
      {{"--repeat", "0"}, "--repeat expects a whole number of at least 1, got '0'"},
      {{"--repeat=x"}, "got 'x'"},
      {{"--repeat"}, "option --repeat needs a value"},
      {{"--seed", "-1"}, "--seed expects a whole number below 2^64, got '-1'"},
      {{"--seed=18446744073709551616"}, "got '18446744073709551616'"},
      {{"--shuffle=yes"}, "option --shuffle takes no value"},
      {{"--fail-fast=1"}, "option --fail-fast takes no value"},
      {{"--shard", "2/2"}, "--shard expects INDEX/TOTAL with 0 <= INDEX < TOTAL, got '2/2'"},
      {{"--shard=0/0"}, "got '0/0'"},
      {{"--shard=1"}, "got '1'"},
      {{"--shard=-1/3"}, "got '-1/3'"},
      {{"--shard=1/3/4"}, "got '1/3/4'"},
      {{"--shard=/3"}, "got '/3'"},
      {{"--leaks", "ignore"}, "--leaks expects warn or fail, got 'ignore'"},
      {{"--leaks"}, "option --leaks needs a value"},
      {{"--output-cap", "0"}, "--output-cap expects a number of bytes of at least 1"},
      {{"--output-cap=1T"}, "got '1T'"},
      {{"--output-cap=M"}, "got 'M'"},
      {{"--output-cap=-5"}, "got '-5'"},
      {{"--output-cap=99999999999999999999G"}, "got '99999999999999999999G'"},
      {{"--timeout", "0"}, "--timeout expects a whole number of seconds from 1 to 86400, got '0'"},
      {{"--timeout=86401"}, "got '86401'"},
      {{"--timeout=2m"}, "got '2m'"},
      {{"--timeout=-1"}, "got '-1'"},
      {{"--timeout="}, "got ''"},
      {{"--timeout"}, "option --timeout needs a value"},
  };
  // One case that would pass, so if a bad line were let through it would show in the counter as
  // well as in the exit status.
  harness::Registry registry;
  static int runs = 0;
  runs = 0;
  registry.add(make_case("a_case", [] {
    ++runs;
    return std::optional<std::string>();
  }));
  for (const Row& row : rows) {
    // front() needs at least one argument, so a row must not have an empty list.
    SCOPED_TRACE("first argument: '" + row.arguments.front() + "'");
    const HarnessRun run = run_harness(registry, row.arguments);
    EXPECT_EQ(run.status, harness::exit_usage);
    EXPECT_THAT(run.err, HasSubstr("error: "));
    EXPECT_THAT(run.err, HasSubstr(row.problem));
    EXPECT_THAT(run.err, Not(HasSubstr("Usage: "))) << "one line, not the whole usage: " << run.err;
    EXPECT_THAT(run.err, HasSubstr("(see suite_under_test --help)\n"));
    // Together with the ending checked above, a single newline means that the whole message is one
    // line.
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    EXPECT_EQ(run.out, "");
  }
  EXPECT_EQ(runs, 0);
}

// The bound a case's children get: --timeout, else HANDOFF_TIMEOUT, else the
// program's own default; a bad variable is a usage error naming it.
TEST(OptionsTest, TimeoutComesFromTheOptionThenTheVariableThenTheProgram) {
  // The case stores the limit it sees while it runs, so the test checks what reaches a case and
  // not only what was parsed.
  static std::optional<std::chrono::seconds> seen;
  harness::Registry registry;
  registry.add(make_case("a_case", [] {
    seen = harness::case_options().run_time_limit;
    return std::optional<std::string>();
  }));
  struct Row {
    std::vector<std::string> arguments;
    // As empty stands for unset, these rows cannot express a variable that is set to an empty
    // value.
    std::string variable;  // HANDOFF_TIMEOUT, empty: unset
    std::optional<std::chrono::seconds> program_default;
    std::optional<std::chrono::seconds> expected;
  };
  using std::chrono::seconds;
  // With 7 from the option, 9 from the variable and 120 from the program, the case sees 7; without
  // the option it sees 9, and with neither 120. If none is given there is no limit at all. 86400
  // is the largest value accepted.
  const Row rows[] = {
      {{}, "", std::nullopt, std::nullopt},
      {{}, "", seconds{120}, seconds{120}},
      {{"--timeout", "7"}, "", seconds{120}, seconds{7}},
      {{}, "9", seconds{120}, seconds{9}},
      {{"--timeout=7"}, "9", seconds{120}, seconds{7}},
      {{}, "86400", std::nullopt, seconds{86400}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE("HANDOFF_TIMEOUT='" + row.variable + "'");
    // Built anew for each row, so no variable carries over from the row before. The variable is
    // handed over in this map and the test process's own environment is left alone.
    harness::RunEnvironment environment;
    if (!row.variable.empty()) environment.variables["HANDOFF_TIMEOUT"] = row.variable;
    environment.run_time_limit = row.program_default;
    // No row expects -1, so a case that did not run cannot pass on the value left by the previous
    // row. An empty optional would not do, since the first row expects just that.
    seen = seconds{-1};
    const HarnessRun run = run_harness(registry, row.arguments, environment);
    EXPECT_EQ(run.status, harness::exit_all_passed) << run.err;
    EXPECT_EQ(seen, row.expected);
  }
  // Zero is below the range, the next two are not whole numbers, and the last does not fit in 64
  // bits.
  for (const std::string bad : {"0", "ten", "1.5", "99999999999999999999"}) {
    harness::RunEnvironment environment;
    environment.variables["HANDOFF_TIMEOUT"] = bad;
    const HarnessRun run = run_harness(registry, {}, environment);
    EXPECT_EQ(run.status, harness::exit_usage);
    // The message is compared whole: it names the variable rather than --timeout and, unlike the
    // errors for options, does not end by pointing to --help.
    EXPECT_EQ(run.err, "error: HANDOFF_TIMEOUT expects a whole number of seconds from 1 to 86400, got '" + bad + "'\n");
  }
  // The help text has to show the default of the program at hand, here 120 s, so the environment
  // is passed along with --help.
  harness::RunEnvironment with_default;
  with_default.run_time_limit = seconds{120};
  EXPECT_THAT(run_harness(registry, {"--help"}, with_default).out, HasSubstr("HANDOFF_TIMEOUT"));
  EXPECT_THAT(run_harness(registry, {"--help"}, with_default).out, HasSubstr("Default: 120 s"));
}

TEST(OptionsTest, ValuedOptionsTakeEitherForm) {
  harness::Registry registry;
  registry.add(make_case("a_case"));
  // The first element spells out its type because the loop cannot deduce one from bare braces; the
  // others then convert to it.
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{"--format", "json"},
        {"--format=json"},
        {"-q", "--format=json"},
        {"--test-threads=1", "--format", "json", "--color=never"},
        {"--test-threads", "100000", "--format=json"}}) {  // more threads than cases is fine
    const HarnessRun run = run_harness(registry, arguments);
    EXPECT_EQ(run.status, harness::exit_all_passed) << run.err;
    // Reading the report as JSON also proves the format: in the row with -q first, the later
    // --format=json has to win for this to parse.
    EXPECT_EQ(json_report(run).at("passed"), 1) << run.out;
  }
  // The later of -q and --format wins.
  const HarnessRun terse = run_harness(registry, {"--format=json", "--quiet"});
  // Just the first 17 characters: 14 for "running 1 test", a newline, the dot for the passed case
  // and another newline. The rest of the output is left out of the comparison.
  EXPECT_EQ(terse.out.substr(0, 17), "running 1 test\n.\n");
}

}  // namespace
}  // namespace harness_test
