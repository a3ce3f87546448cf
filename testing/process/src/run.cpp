#include "process/run.hpp"

#include <poll.h>
#include <sys/wait.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <optional>
#include <system_error>
#include <vector>

#include "output_stream.hpp"
#include "spawn.hpp"
#include "validate_command.hpp"

namespace process {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// How long reading may go on after the time limit, for output that was
// written before the kill; also the bound on a pipe that someone outside the
// child's process group keeps open.
constexpr milliseconds reading_grace{500};
// A child can end while something else still holds its pipes; it is checked
// for at least this often. The interval starts short (an ending child closes
// its pipes a moment before it can be reaped) and doubles while it runs on.
constexpr milliseconds first_check_interval{1};
constexpr milliseconds longest_check_interval{50};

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

struct Waited {
  bool nothing_ready = false;  // `wait` passed
  bool stream_closed = false;
};

// Waits until one of the open streams has something to read or `wait` passes,
// then reads those that are ready.
Waited wait_and_read(detail::OutputStream& out, detail::OutputStream& err, std::optional<Clock::duration> wait) {
  std::vector<pollfd> watched;
  std::vector<detail::OutputStream*> streams;
  for (detail::OutputStream* stream : {&out, &err}) {
    if (!stream->is_open()) continue;
    watched.push_back(pollfd{stream->descriptor(), POLLIN, 0});
    streams.push_back(stream);
  }
  const int ready = ::poll(watched.data(), watched.size(), poll_timeout(wait));
  if (ready < 0) {
    if (errno == EINTR) return {};
    throw std::system_error(errno, std::generic_category(), "cannot wait for a child's output");
  }
  Waited waited;
  waited.nothing_ready = ready == 0;
  for (std::size_t i = 0; i < watched.size(); ++i) {
    if (watched[i].revents != 0 && streams[i]->read_available()) waited.stream_closed = true;
  }
  return waited;
}

void record_end(int status, Finished& finished) {
  if (WIFEXITED(status)) {
    finished.exit_code = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    finished.signal = WTERMSIG(status);
  }
}

}  // namespace

Finished run(const Command& command) {
  detail::validate_command(command);
  Finished finished;
  detail::StartedChild started = detail::spawn(command);
  detail::Child& child = started.child;
  detail::OutputStream out(std::move(started.stdout_read), finished.stdout_bytes);
  detail::OutputStream err(std::move(started.stderr_read), finished.stderr_bytes);

  const Clock::time_point start = Clock::now();
  std::optional<Clock::time_point> kill_at;
  std::optional<Clock::time_point> stop_reading_at;
  if (command.limit) {
    kill_at = later_by(start, *command.limit);
    stop_reading_at = later_by(*kill_at, reading_grace);
  }
  bool killed_at_limit = false;
  milliseconds check_interval = first_check_interval;

  for (;;) {
    const Clock::time_point now = Clock::now();
    if (!child.check_ended() && kill_at && now >= *kill_at) {
      child.kill_and_reap();
      killed_at_limit = true;
    }
    if (stop_reading_at && now >= *stop_reading_at) {
      out.stop();
      err.stop();
    }
    const bool reading = out.is_open() || err.is_open();
    if (!reading && child.has_ended()) break;

    // Wake for the next thing to do: the limit, the end of reading, or a
    // check on a child that may have ended while its pipes stay open.
    std::optional<Clock::duration> wait;
    if (!child.has_ended()) {
      wait = check_interval;
      if (kill_at) wait = std::min<Clock::duration>(*wait, *kill_at - now);
    } else if (stop_reading_at) {
      wait = *stop_reading_at - now;
    }
    const Waited waited = wait_and_read(out, err, wait);
    if (waited.stream_closed) {
      check_interval = first_check_interval;
    } else if (waited.nothing_ready) {
      check_interval = std::min(check_interval * 2, longest_check_interval);
    }
  }

  const int status = child.wait_status();
  record_end(status, finished);
  finished.timed_out = killed_at_limit && WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
  return finished;
}

}  // namespace process
