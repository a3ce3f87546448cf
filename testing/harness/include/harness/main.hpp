// The harness's main routine: parses options, runs the selected cases on
// worker threads, prints the report and returns the process exit status.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <iosfwd>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "harness/exit_status.hpp"
#include "harness/interruption.hpp"
#include "harness/registry.hpp"

namespace harness {

struct MainOptions {
  // Called on the harness's own signal thread (not in a signal handler) when
  // the first SIGINT, SIGTERM, SIGHUP or SIGQUIT arrives, and on the thread
  // that found it when a report can no longer be written: it should make the
  // running cases end soon, e.g. by stopping the child processes they wait on.
  std::function<void()> on_interrupt;
  // The file under test (a program the cases run): every report names it
  // with its size and modification time, and says up front when it is missing.
  std::optional<std::filesystem::path> under_test;
  // Where the harness keeps state between runs (--last-failed); none: no state.
  std::optional<std::filesystem::path> state_directory;
  // How long a child a case starts without a limit of its own may run, unless
  // --timeout or HANDOFF_TIMEOUT says otherwise (harness::case_options()).
  std::optional<std::chrono::seconds> run_time_limit;
  // Called once before the first case starts (not for --help or --list): a
  // text it returns says what in the program's surroundings keeps the cases
  // from running (an unusable temporary directory); the run ends with
  // exit_usage before any case.
  std::function<std::optional<std::string>()> before_cases;
  // Called once the cases have ended and the reports are out, before the
  // process ends, also when it ends by a signal: releases what the run held
  // for all of its cases.
  std::function<void()> at_end;
};

// Runs the cases with the process's arguments and environment. SIGINT,
// SIGTERM, SIGHUP and SIGQUIT are blocked in every thread and taken by a
// thread of the harness's own while it runs: the first stops the run (see
// --help), a second one ends the process at once. An interrupted run ends the
// process by that signal once its report is out; otherwise returns the exit
// status (exit_report_failed when standard output or a report file could not
// be written: that stops the run too).
int main(int argc, char** argv, const Registry& registry, const MainOptions& options = {});

// What the process around the harness is like, for --color auto.
struct Console {
  bool stdout_is_terminal = false;
  bool no_color = false;  // NO_COLOR is set and not empty
};

// What run() would otherwise take from the process.
struct RunEnvironment {
  Console console;
  // The variables the harness reads, by name: TEST_TOTAL_SHARDS,
  // TEST_SHARD_INDEX, TEST_SHARD_STATUS_FILE, XML_OUTPUT_FILE,
  // TEST_UNDECLARED_OUTPUTS_DIR and HANDOFF_TIMEOUT.
  std::map<std::string, std::string, std::less<>> variables;
  // How long a case runs before stderr names it.
  std::chrono::duration<double> slow_after = std::chrono::seconds(60);
  // Requests to stop early; none when null.
  const Interruption* interruption = nullptr;
  // As in MainOptions.
  std::optional<std::filesystem::path> under_test;
  std::optional<std::filesystem::path> state_directory;
  std::optional<std::chrono::seconds> run_time_limit;
  // Called when a report can no longer be written: it should stop the run
  // (request the interruption, end the runs under way).
  std::function<void()> stop_early;
  // See MainOptions::before_cases.
  std::function<std::optional<std::string>()> before_cases;
};

// main() without the process: `program` is argv[0] (it names the usage text
// and the JUnit suite), `arguments` the rest. Writes the report to `out`,
// usage and registry errors and slow-case notices to `err`, and returns the
// exit status; exit_interrupted_base + the signal when interrupted.
int run(std::string_view program, const std::vector<std::string>& arguments, const Registry& registry,
        std::ostream& out, std::ostream& err, const RunEnvironment& environment = {});

}  // namespace harness
