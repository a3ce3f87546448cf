#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "containment.hpp"
#include "interruption.hpp"
#include "left_list.hpp"
#include "output_stream.hpp"
#include "process/run.hpp"
#include "process_table.hpp"
#include "spawn.hpp"
#include "validate_command.hpp"

namespace process {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Without a descriptor to wake on, a run looks for the child's end and for
// an interruption this often.
constexpr milliseconds check_interval{10};
// How long the processes of an interrupted run get to end after SIGTERM.
constexpr milliseconds termination_grace{1000};

[[noreturn]] void fault(const std::string& what) { throw RunnerFault(what + ": " + std::strerror(errno)); }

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

// The child's end, learnt without reaping it: until the run is over its pid
// (its session's id) stays taken.
class ChildEnd {
 public:
  ChildEnd(pid_t pid, detail::OwnedFd pid_fd) : pid_(pid), pid_fd_(std::move(pid_fd)) {}
  ChildEnd(const ChildEnd&) = delete;
  ChildEnd& operator=(const ChildEnd&) = delete;
  // Whatever ends the run, the child is gone when it does.
  ~ChildEnd() {
    if (reaped_) return;
    ::kill(pid_, SIGKILL);
    reap();
  }

  pid_t pid() const { return pid_; }
  // Readable once the child has ended; -1 once it has, or without one.
  int descriptor() const { return ended_ ? -1 : pid_fd_.get(); }
  bool waits_without_descriptor() const { return !ended_ && !pid_fd_.is_open(); }
  bool reaped() const { return reaped_; }

  bool ended() {
    if (ended_) return true;
    siginfo_t info{};
    while (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) < 0) {
      if (errno != EINTR) fault("the runner cannot wait for its child " + std::to_string(pid_));
    }
    if (info.si_pid != pid_) return false;
    record(info.si_code == CLD_EXITED, info.si_status);
    return true;
  }

  void reap() {
    int status = 0;
    pid_t result = 0;
    while ((result = ::waitpid(pid_, &status, 0)) < 0 && errno == EINTR) {
    }
    reaped_ = true;
    if (result == pid_ && !ended_)
      record(WIFEXITED(status), WIFEXITED(status) ? WEXITSTATUS(status) : WTERMSIG(status));
  }

  void report(Finished& finished) const {
    if (!ended_) return;
    if (exited_) {
      finished.exit_code = value_;
    } else {
      finished.signal = value_;
    }
  }

 private:
  void record(bool exited, int value) {
    ended_ = true;
    exited_ = exited;
    value_ = value;
  }

  pid_t pid_;
  detail::OwnedFd pid_fd_;
  bool ended_ = false;
  bool reaped_ = false;
  bool exited_ = false;
  int value_ = 0;
};

// Whether this process has no child at all, ended or not.
bool childless() {
  siginfo_t info{};
  return ::waitid(P_ALL, 0, &info, WEXITED | WNOHANG | WNOWAIT | __WALL) < 0 && errno == ECHILD;
}

}  // namespace

Finished run(const Command& command) {
  detail::validate_command(command);
  Finished finished;
  if (detail::runs_interrupted()) {
    finished.interrupted = true;
    return finished;
  }
  detail::Containment containment;
  detail::StartedChild started = detail::spawn(command, containment.group());
  containment.started(started.pid);
  ChildEnd child(started.pid, std::move(started.pid_fd));
  detail::OutputStream out(std::move(started.stdout_read), command.output_cap);
  detail::OutputStream err(std::move(started.stderr_read), command.output_cap);
  const std::vector<std::uint64_t> pipe_inodes{detail::pipe_inode(out.descriptor()),
                                               detail::pipe_inode(err.descriptor())};
  detail::LeftList left;

  std::optional<Clock::time_point> limit_at;
  if (command.limit) limit_at = later_by(Clock::now(), *command.limit);
  std::optional<Clock::time_point> grace_until;  // set once interrupted
  bool killed_at_limit = false;
  bool output_open_at_limit = false;

  try {
    for (;;) {
      const bool child_ended = child.ended();
      const bool output_open = out.is_open() || err.is_open();
      const Clock::time_point now = Clock::now();
      if (out.capped() || err.capped()) break;
      if (grace_until) {
        if (now >= *grace_until || (child_ended && !output_open && !containment.anything_alive())) break;
      } else if (detail::runs_interrupted()) {
        finished.interrupted = true;
        containment.terminate(left);
        grace_until = now + termination_grace;
      } else if (child_ended && !output_open) {
        break;  // the run is complete; only what it left is killed
      } else if (limit_at && now >= *limit_at) {
        output_open_at_limit = output_open;
        if (child_ended) {
          finished.output_held_open = output_open;
        } else {
          killed_at_limit = true;
        }
        break;
      }

      std::optional<Clock::duration> wait;
      if (limit_at) wait = *limit_at - now;
      const int interruption = grace_until ? -1 : detail::interruption_descriptor();
      if (grace_until || child.waits_without_descriptor() || interruption < 0) {
        wait = wait ? std::min<Clock::duration>(*wait, check_interval) : check_interval;
      }
      pollfd watched[4] = {{out.is_open() ? out.descriptor() : -1, POLLIN, 0},
                           {err.is_open() ? err.descriptor() : -1, POLLIN, 0},
                           {child.descriptor(), POLLIN, 0},
                           {interruption, POLLIN, 0}};
      if (::poll(watched, 4, poll_timeout(wait)) < 0) {
        if (errno == EINTR) continue;
        fault("the runner cannot wait for its child's output");
      }
      if (watched[0].revents != 0) out.read_available();
      if (watched[1].revents != 0) err.read_available();
    }
  } catch (...) {
    // The runner itself failed: what the run started goes all the same.
    detail::LeftList not_reported;
    containment.end({}, false, not_reported);
    throw;
  }

  const bool output_open = out.is_open() || err.is_open();
  if (child.ended() && !output_open && !grace_until && !out.capped() && !err.capped()) {
    // The usual end: with the child reaped, a process without children has
    // none of the run left, and nothing needs looking for.
    child.reap();
    if (!childless()) containment.end({}, true, left);
  } else {
    std::vector<std::uint64_t> open_pipes;
    if (out.is_open()) open_pipes.push_back(pipe_inodes[0]);
    if (err.is_open()) open_pipes.push_back(pipe_inodes[1]);
    containment.end(open_pipes, false, left);
    child.reap();
    // A process the child forked while it was being stopped is handed to
    // this process only when the child dies: one more look takes it too.
    if (!childless()) containment.end({}, true, left);
  }

  // Everything the run started is gone, so what the pipes still hold was
  // written before the end; a writer outside the run is not waited for.
  out.read_rest_and_close();
  err.read_rest_and_close();
  finished.stdout_capped = out.capped();
  finished.stderr_capped = err.capped();
  finished.stdout_bytes = out.take();
  finished.stderr_bytes = err.take();
  child.report(finished);
  finished.timed_out = killed_at_limit && finished.signal == SIGKILL;
  // A child that ended by itself while the limit was passing, its output
  // still open, was not killed but still had its run cut short.
  if (killed_at_limit && !finished.timed_out) finished.output_held_open = output_open_at_limit;
  left.move_into(finished);
  return finished;
}

}  // namespace process
