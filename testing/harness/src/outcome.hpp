// What became of a selected case, and the counts of a whole run.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace harness {

// not_run: the run stopped (interrupted, or --fail-fast) before the case started.
// flaky: failed, then passed when run again (--retries).
enum class Verdict { passed, failed, flaky, ignored, interrupted, not_run };

struct Outcome {
  std::string_view name;
  Verdict verdict = Verdict::passed;
  std::string message;                     // failed and interrupted cases
  std::optional<std::string_view> reason;  // ignored cases only, when they give one
  std::string_view file;                   // where the failure was raised, when known
  std::uint32_t line = 0;
  std::vector<std::string> context;   // the case's context at the failure, outermost first
  std::vector<std::string> kept;      // what --keep-failed kept (the last line: how to re-run it)
  std::vector<std::string> warnings;  // processes the case left behind (harness/warning.hpp)
  std::string stdout_text;            // what the case's children wrote, as the case recorded it
  std::string stderr_text;
  std::size_t repetition = 1;  // 1-based, with --repeat
  std::size_t attempts = 1;    // runs of the case, with --retries
  std::chrono::duration<double> duration{};
};

// What is tested, as found when the run starts: a file named by the program
// (MainOptions::under_test).
struct UnderTest {
  std::string path;
  std::optional<std::uintmax_t> size;   // in bytes
  std::optional<std::string> modified;  // "YYYY-MM-DD HH:MM:SS UTC"
  std::string problem;                  // why it cannot be run ("missing"), or empty
};

// What a run is about to do, for the reports' opening lines.
struct RunInfo {
  std::size_t reported = 0;  // cases each repetition runs or reports as ignored
  std::size_t running = 0;   // of those, the ones that run
  std::size_t filtered_out = 0;
  std::size_t repeat = 1;
  std::optional<std::uint64_t> seed;  // when shuffled
  std::optional<std::size_t> shard_index;
  std::optional<std::size_t> shard_total;
  std::optional<UnderTest> under_test;
};

struct Summary {
  std::size_t passed = 0;
  std::size_t failed = 0;
  std::size_t flaky = 0;
  std::size_t ignored = 0;
  std::size_t interrupted = 0;
  std::size_t not_run = 0;
  std::size_t filtered_out = 0;
  std::size_t repetitions = 1;           // repetitions started
  std::size_t repeat = 1;                // repetitions asked for
  int interrupted_by = 0;                // the signal, 0 when not interrupted
  bool flaky_fails = false;              // --flaky-fails: a flaky case fails the run
  std::optional<std::uint64_t> seed;     // when shuffled
  std::optional<std::size_t> durations;  // --durations N
  std::chrono::duration<double> duration{};
};

// "SIGINT", "SIGTERM", "SIGHUP", "SIGQUIT", or "signal N" for others.
std::string signal_name(int signal);

}  // namespace harness
