// harness::main: a test program's process around harness::run (arguments,
// environment, standard descriptors, signals, and ending by a signal).
#include "harness/main.hpp"

#include <unistd.h>

#include <cstdlib>
#include <exception>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "report_file.hpp"
#include "report_formats.hpp"
#include "signal_watch.hpp"
#include "terminal.hpp"

namespace harness {

namespace {

int main_of(int argc, char** argv, const Registry& registry, const MainOptions& options);

}  // namespace

int main(int argc, char** argv, const Registry& registry, const MainOptions& options) {
  // Out of memory or threads (a small ulimit -v): said, and a failed run,
  // never an abort.
  try {
    return main_of(argc, argv, registry, options);
  } catch (const std::exception& error) {
    std::cerr << "error: the test program cannot go on: " << error.what() << "\n" << std::flush;
  } catch (...) {
    std::cerr << "error: the test program cannot go on: an unknown error\n" << std::flush;
  }
  return exit_failed;
}

namespace {

int main_of(int argc, char** argv, const Registry& registry, const MainOptions& options) {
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
  environment.run_time_limit = options.run_time_limit;
  for (const char* name : {"TEST_TOTAL_SHARDS", "TEST_SHARD_INDEX", "TEST_SHARD_STATUS_FILE",
                           "TEST_UNDECLARED_OUTPUTS_DIR", "HANDOFF_TIMEOUT"}) {
    if (const char* value = std::getenv(name)) environment.variables[name] = value;
  }
  for (const ReportFormat& format : report_formats()) {
    const std::string name(format.file_variable);
    if (const char* value = name.empty() ? nullptr : std::getenv(name.c_str())) environment.variables[name] = value;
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

}  // namespace
}  // namespace harness
