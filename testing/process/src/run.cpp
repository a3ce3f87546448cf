#include "process/run.hpp"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <optional>
#include <system_error>
#include <vector>

#include "interruption.hpp"
#include "output_stream.hpp"
#include "spawn.hpp"
#include "validate_command.hpp"

namespace process {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Without a descriptor to wake on, a run looks for an interruption this often.
constexpr milliseconds interruption_check_interval{100};

// now + duration, without overflowing for a limit that never passes in practice.
Clock::time_point later_by(Clock::time_point now, milliseconds duration) {
  const auto room = std::chrono::duration_cast<milliseconds>(Clock::time_point::max() - now);
  return duration >= room ? Clock::time_point::max() : now + duration;
}

// poll()'s timeout in whole milliseconds, rounded up so no wait ends early
// and spins; -1 waits without limit.
int poll_timeout(std::optional<Clock::duration> wait) {
  if (!wait) return -1;
  if (*wait <= Clock::duration::zero()) return 0;
  const auto rounded = std::chrono::ceil<milliseconds>(*wait).count();
  return static_cast<int>(std::min<decltype(rounded)>(rounded, INT_MAX));
}

// What a run waits on: output, the supervisor's reports and, until the run
// is ending anyway, an interruption.
void wait_and_read(detail::OutputStream& out, detail::OutputStream& err, detail::SupervisedChild& child,
                   bool watch_interruption, std::optional<Clock::duration> wait) {
  std::vector<pollfd> watched;
  for (const detail::OutputStream* stream : {&out, &err}) {
    watched.push_back(pollfd{stream->is_open() ? stream->descriptor() : -1, POLLIN, 0});
  }
  watched.push_back(pollfd{child.report_descriptor(), POLLIN, 0});
  const int interruption = watch_interruption ? detail::interruption_descriptor() : -1;
  watched.push_back(pollfd{interruption, POLLIN, 0});
  if (watch_interruption && interruption < 0) {
    wait = wait ? std::min<Clock::duration>(*wait, interruption_check_interval) : interruption_check_interval;
  }

  if (::poll(watched.data(), watched.size(), poll_timeout(wait)) < 0) {
    if (errno == EINTR) return;
    throw std::system_error(errno, std::generic_category(), "cannot wait for a child's output");
  }
  if (watched[0].revents != 0) out.read_available();
  if (watched[1].revents != 0) err.read_available();
  if (watched[2].revents != 0) child.read_reports();
}

}  // namespace

Finished run(const Command& command) {
  detail::validate_command(command);
  Finished finished;
  if (detail::runs_interrupted()) {
    finished.interrupted = true;
    return finished;
  }
  detail::StartedChild started = detail::spawn(command);
  detail::SupervisedChild& child = started.child;
  detail::OutputStream out(std::move(started.stdout_read));
  detail::OutputStream err(std::move(started.stderr_read));

  std::optional<Clock::time_point> limit_at;
  if (command.limit) limit_at = later_by(Clock::now(), *command.limit);
  bool ending = false;  // the supervisor has been told to end the run
  bool killed_at_limit = false;
  bool output_open_at_limit = false;

  while (!child.done()) {
    if (!ending) {
      const Clock::time_point now = Clock::now();
      if (detail::runs_interrupted()) {
        finished.interrupted = true;
        child.terminate();
        ending = true;
      } else if (child.end() && !out.is_open() && !err.is_open()) {
        child.finish();  // the run is complete; only what it left is killed
        ending = true;
      } else if (limit_at && now >= *limit_at) {
        child.read_reports();  // an end reported just now still counts
        output_open_at_limit = out.is_open() || err.is_open();
        if (child.end()) {
          finished.output_held_open = output_open_at_limit;
        } else {
          killed_at_limit = true;
        }
        child.finish();
        ending = true;
      }
    }
    std::optional<Clock::duration> wait;
    if (!ending && limit_at) wait = *limit_at - Clock::now();
    wait_and_read(out, err, child, !ending, wait);
  }

  // Everything the run started is gone, so what the pipes still hold was
  // written before the end; a writer outside the run is not waited for.
  out.read_rest_and_close();
  err.read_rest_and_close();
  finished.stdout_bytes = out.take();
  finished.stderr_bytes = err.take();
  if (const std::optional<detail::ChildEnd>& end = child.end()) {
    if (end->exited) {
      finished.exit_code = end->value;
    } else {
      finished.signal = end->value;
    }
  }
  finished.timed_out = killed_at_limit && finished.signal == SIGKILL;
  // A child that ended by itself while the limit was passing, its output
  // still open, was not killed but still had its run cut short.
  if (killed_at_limit && !finished.timed_out) finished.output_held_open = output_open_at_limit;
  finished.left_behind = std::move(child.left_behind());
  return finished;
}

}  // namespace process
