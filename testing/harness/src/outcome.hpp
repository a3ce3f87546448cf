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
enum class Verdict { passed, failed, ignored, interrupted, not_run };

struct Outcome {
  std::string_view name;
  Verdict verdict = Verdict::passed;
  std::string message;                     // failed and interrupted cases
  std::optional<std::string_view> reason;  // ignored cases only, when they give one
  std::string_view file;                   // where the failure was raised, when known
  std::uint32_t line = 0;
  std::vector<std::string> context;   // the case's context at the failure, outermost first
  std::vector<std::string> warnings;  // processes the case left behind (harness/warning.hpp)
  std::size_t repetition = 1;         // 1-based, with --repeat
  std::chrono::duration<double> duration{};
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
};

struct Summary {
  std::size_t passed = 0;
  std::size_t failed = 0;
  std::size_t ignored = 0;
  std::size_t interrupted = 0;
  std::size_t not_run = 0;
  std::size_t filtered_out = 0;
  std::size_t repetitions = 1;  // repetitions started
  std::size_t repeat = 1;       // repetitions asked for
  int interrupted_by = 0;       // the signal, 0 when not interrupted
  std::chrono::duration<double> duration{};
};

// "SIGINT", "SIGTERM", "SIGHUP", "SIGQUIT", or "signal N" for others.
std::string signal_name(int signal);

}  // namespace harness
