/*
 * Prepares quib commands tied to a sandbox home, runs them to their end and turns the captured
 * bytes into text. A case starts from quib_command, adds its own arguments and variables, and
 * hands the command by value to run_quib, which may therefore add a limit without changing the
 * caller's copy. The streams stay raw bytes in CliRun and are decoded anew on each request.
 */
#include "cli.hpp"

#include <utility>

#include "executable_path.hpp"
#include "harness/check.hpp"
#include "process/run.hpp"
#include "utf8.hpp"

namespace handoff_integration {

std::string CliRun::stdout_text() const { return decode_lossy(stdout_bytes); }
std::string CliRun::stderr_text() const { return decode_lossy(stderr_bytes); }

process::Command quib_command(const std::filesystem::path& home) {
  process::Command command(executable_path());
  command.env("HOME", home.native()).env("USERPROFILE", home.native()).env("QMT_HOME", (home / ".qmt").native());
  return command;
}

namespace {

// Arguments are joined by single spaces without quoting, which serves for a failure message but
// not for running the line again.
std::string command_line(const process::Command& command) {
  std::string line = path_text(command.program);
  for (const std::string& argument : command.arguments) line += " " + argument;
  return line;
}

}  // namespace

CliRun run_quib(process::Command command, std::string_view message) {
  // This must be read before the default limit is set: afterwards the command has a limit in
  // either case, and the timeout check below could not tell whose it was.
  const bool limited_by_case = command.limit.has_value();
  if (!limited_by_case) command.time_limit(unbounded_run_limit);

  process::Finished finished = harness::expect([&] { return process::run(command); }, message);
  CliRun run{finished.exit_code, std::move(finished.stdout_bytes), std::move(finished.stderr_bytes)};

  // A killed run has exit code -1, which would pass a "not 1" check; a run
  // the case did not bound must never be judged on what it wrote so far.
  if (finished.timed_out && !limited_by_case) {
    harness::fail("quib did not end within " + std::to_string(unbounded_run_limit.count()) +
                  " s and was killed: " + command_line(command) + "; stdout='" + run.stdout_text() +
                  "' stderr='" + run.stderr_text() + "'");
  }
  return run;
}

bool contains(std::string_view text, std::string_view marker) {
  // An empty marker is found in every text, even an empty one.
  return text.find(marker) != std::string_view::npos;
}

}  // namespace handoff_integration
