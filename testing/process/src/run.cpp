// The run, the same on every platform: when it ends (the child and its
// output done, the time limit, the output cap, an interruption), what is
// killed then, and what the result says. The platform's part is behind
// run_primitives.hpp.
#include <algorithm>
#include <chrono>
#include <optional>

#include "interruption.hpp"
#include "left_list.hpp"
#include "process/run.hpp"
#include "run_primitives.hpp"
#include "validate_command.hpp"

namespace process {
namespace {

using detail::Clock;
using detail::Stream;
using std::chrono::milliseconds;

// How long the processes of an interrupted run get to end once asked to.
constexpr milliseconds termination_grace{1000};
// Meanwhile the run looks this often whether any is left: their ends wake
// nothing.
constexpr milliseconds grace_check_interval{10};

// now + duration, without overflowing for a limit that never passes in practice.
Clock::time_point later_by(Clock::time_point now, milliseconds duration) {
  const auto room = std::chrono::duration_cast<milliseconds>(Clock::time_point::max() - now);
  return duration >= room ? Clock::time_point::max() : now + duration;
}

}  // namespace

Finished run(const Command& command) {
  detail::validate_command(command);
  detail::validate_for_platform(command);
  Finished finished;
  if (detail::runs_interrupted()) {
    finished.interrupted = true;
    return finished;
  }
  detail::PlatformRun platform(command);
  detail::LeftList left;
  const auto output_open = [&] { return platform.output_open(Stream::out) || platform.output_open(Stream::err); };

  std::optional<Clock::time_point> limit_at;
  if (command.limit) limit_at = later_by(Clock::now(), *command.limit);
  std::optional<Clock::time_point> grace_until;  // set once interrupted
  bool killed_at_limit = false;
  bool output_open_at_limit = false;

  try {
    for (;;) {
      const bool child_ended = platform.child_ended();
      const bool open = output_open();
      const Clock::time_point now = Clock::now();
      if (platform.capped(Stream::out) || platform.capped(Stream::err)) break;
      if (grace_until) {
        if (now >= *grace_until || (child_ended && !open && !platform.anything_alive())) break;
      } else if (detail::runs_interrupted()) {
        finished.interrupted = true;
        if (!platform.ask_to_stop(left)) break;  // killed at once where none can be asked
        grace_until = now + termination_grace;
      } else if (child_ended && !open) {
        break;  // the run is complete; only what it left is killed
      } else if (limit_at && now >= *limit_at) {
        output_open_at_limit = open;
        if (child_ended) {
          finished.output_held_open = open;
        } else {
          killed_at_limit = true;
        }
        break;
      }
      if (grace_until) {
        // The limit no longer applies: the grace ends the run.
        platform.wait(std::min(*grace_until, now + grace_check_interval), false);
      } else {
        platform.wait(limit_at, true);
      }
    }
  } catch (...) {
    // The runner itself failed: what the run started goes all the same.
    platform.abandon();
    throw;
  }

  platform.end({platform.output_open(Stream::out), platform.output_open(Stream::err)}, left);
  // Everything the run started is gone, so what the streams still hold was
  // written before the end.
  platform.read_rest();
  finished.stdout_capped = platform.capped(Stream::out);
  finished.stderr_capped = platform.capped(Stream::err);
  finished.stdout_bytes = platform.take_output(Stream::out);
  finished.stderr_bytes = platform.take_output(Stream::err);
  const detail::ExitStatus status = platform.exit_status();
  finished.exit_code = status.exit_code;
  finished.signal = status.signal;
  finished.timed_out = killed_at_limit && status.killed;
  // A child that ended by itself while the limit was passing, its output
  // still open, was not killed but still had its run cut short.
  if (killed_at_limit && !finished.timed_out) finished.output_held_open = output_open_at_limit;
  left.move_into(finished);
  return finished;
}

}  // namespace process
