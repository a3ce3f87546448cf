// What a platform supplies for running one command: starting the child with
// its pipes and containment, waiting for what happens next, stopping and
// killing what the run started, and the child's exit status. The run itself
// (time limit, output cap, interruption, the result) is written once, in
// run.cpp, over these; each platform implements them in
// run_primitives.<platform>.cpp.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "left_list.hpp"
#include "process/command.hpp"

namespace process::detail {

using Clock = std::chrono::steady_clock;

enum class Stream { out, err };

// What only this platform refuses (Windows: a command line longer than it
// takes), before anything starts. Throws std::invalid_argument.
void validate_for_platform(const Command& command);

struct ExitStatus {
  std::optional<std::int32_t> exit_code;
  std::optional<int> signal;
  // The end came from the runner's kill, as far as the platform can tell.
  bool killed = false;
};

// One run's child, its two output streams and whatever it starts.
class PlatformRun {
 public:
  // Starts the command's child with both outputs piped and read as they
  // fill, each kept up to the command's output cap, and ties everything the
  // child starts to the run. Throws as run() says.
  explicit PlatformRun(const Command& command);
  ~PlatformRun();
  PlatformRun(const PlatformRun&) = delete;
  PlatformRun& operator=(const PlatformRun&) = delete;

  // Waits until output arrives (and reads it), a stream reaches its end or
  // its cap, the child ends, runs are interrupted (when
  // `wake_on_interruption`), or `until` passes; may return sooner.
  void wait(std::optional<Clock::time_point> until, bool wake_on_interruption);

  bool child_ended();
  // Not yet at its end as this program reads it.
  bool output_open(Stream stream) const;
  // More than the cap arrived; only the first cap bytes are kept.
  bool capped(Stream stream) const;

  // Asks every process of the run to end by itself, listing those other
  // than the child in `left`. False, doing nothing, where the platform has
  // no way to ask.
  bool ask_to_stop(LeftList& left);
  // Whether a process of the run, the child included, is still alive.
  bool anything_alive();

  // Kills every process of the run still alive, the child too, listing
  // those other than the child in `left` (as holders when they hold one of
  // the streams marked in `holders_of`, as far as the platform can tell),
  // and waits for their end.
  struct Holders {
    bool out = false;
    bool err = false;
  };
  void end(Holders holders_of, LeftList& left);
  // The runner itself failed: kills what the run started, listing nothing.
  void abandon();
  // Once the run has ended: reads what the streams still hold, waiting for
  // no writer outside the run, and closes them.
  void read_rest();
  std::string take_output(Stream stream);
  // Once the run has ended.
  ExitStatus exit_status() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace process::detail
