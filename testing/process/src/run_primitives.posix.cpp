#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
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
#include "output_stream.hpp"
#include "process/run.hpp"
#include "process_table.hpp"
#include "run_primitives.hpp"
#include "spawn.hpp"

namespace process::detail {
namespace {

using std::chrono::milliseconds;

// Without a descriptor to wake on, a run looks for the child's end and for
// an interruption this often.
constexpr milliseconds check_interval{10};

[[noreturn]] void fault(const std::string& what) { throw RunnerFault(what + ": " + std::strerror(errno)); }

// poll()'s timeout in whole milliseconds, rounded up so no wait ends early
// and spins; -1 waits without limit.
int poll_timeout(std::optional<Clock::time_point> until) {
  if (!until) return -1;
  const auto left = std::chrono::ceil<milliseconds>(*until - Clock::now()).count();
  if (left <= 0) return 0;
  return static_cast<int>(std::min<decltype(left)>(left, INT_MAX));
}

// The child's end, learnt without reaping it: until the run is over its pid
// (its session's id) stays taken.
class ChildEnd {
 public:
  ChildEnd(pid_t pid, OwnedFd pid_fd) : pid_(pid), pid_fd_(std::move(pid_fd)) {}
  ChildEnd(const ChildEnd&) = delete;
  ChildEnd& operator=(const ChildEnd&) = delete;
  // Whatever ends the run, the child is gone when it does.
  ~ChildEnd() {
    if (reaped_) return;
    ::kill(pid_, SIGKILL);
    reap();
  }

  // Readable once the child has ended; -1 once it has, or without one.
  int descriptor() const { return ended_ ? -1 : pid_fd_.get(); }
  bool waits_without_descriptor() const { return !ended_ && !pid_fd_.is_open(); }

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

  ExitStatus status() const {
    ExitStatus status;
    if (!ended_) return status;
    if (exited_) {
      status.exit_code = value_;
    } else {
      status.signal = value_;
      status.killed = value_ == SIGKILL;
    }
    return status;
  }

 private:
  void record(bool exited, int value) {
    ended_ = true;
    exited_ = exited;
    value_ = value;
  }

  pid_t pid_;
  OwnedFd pid_fd_;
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

StartedChild start(const Command& command, Containment& containment) {
  StartedChild started = spawn(command, containment.group());
  containment.started(started.pid);
  return started;
}

}  // namespace

void validate_for_platform(const Command&) {}

struct PlatformRun::State {
  explicit State(const Command& command)
      : started(start(command, containment)),
        child(started.pid, std::move(started.pid_fd)),
        out(std::move(started.stdout_read), command.output_cap),
        err(std::move(started.stderr_read), command.output_cap),
        pipe_inodes{pipe_inode(out.descriptor()), pipe_inode(err.descriptor())} {}

  OutputStream& stream(Stream which) { return which == Stream::out ? out : err; }

  Containment containment;
  StartedChild started;  // handed on to the members below
  ChildEnd child;
  OutputStream out;
  OutputStream err;
  // Kept for the end, when the descriptors may be closed.
  std::array<std::uint64_t, 2> pipe_inodes;
  bool asked_to_stop = false;
};

PlatformRun::PlatformRun(const Command& command) : state_(std::make_unique<State>(command)) {}

PlatformRun::~PlatformRun() = default;

void PlatformRun::wait(std::optional<Clock::time_point> until, bool wake_on_interruption) {
  State& run = *state_;
  const int interruption = wake_on_interruption ? interruption_descriptor() : -1;
  if (run.child.waits_without_descriptor() || (wake_on_interruption && interruption < 0)) {
    const Clock::time_point check_at = Clock::now() + check_interval;
    until = until ? std::min(*until, check_at) : check_at;
  }
  pollfd watched[4] = {{run.out.is_open() ? run.out.descriptor() : -1, POLLIN, 0},
                       {run.err.is_open() ? run.err.descriptor() : -1, POLLIN, 0},
                       {run.child.descriptor(), POLLIN, 0},
                       {interruption, POLLIN, 0}};
  if (::poll(watched, 4, poll_timeout(until)) < 0) {
    if (errno == EINTR) return;
    fault("the runner cannot wait for its child's output");
  }
  if (watched[0].revents != 0) run.out.read_available();
  if (watched[1].revents != 0) run.err.read_available();
}

bool PlatformRun::child_ended() { return state_->child.ended(); }

bool PlatformRun::output_open(Stream stream) const { return state_->stream(stream).is_open(); }

bool PlatformRun::capped(Stream stream) const { return state_->stream(stream).capped(); }

bool PlatformRun::ask_to_stop(LeftList& left) {
  state_->containment.terminate(left);
  state_->asked_to_stop = true;
  return true;
}

bool PlatformRun::anything_alive() { return state_->containment.anything_alive(); }

void PlatformRun::end(Holders holders_of, LeftList& left) {
  State& run = *state_;
  if (run.child.ended() && !run.out.is_open() && !run.err.is_open() && !run.asked_to_stop) {
    // The usual end: with the child reaped, a process without children has
    // none of the run left, and nothing needs looking for.
    run.child.reap();
    if (!childless()) run.containment.end({}, true, left);
    return;
  }
  std::vector<std::uint64_t> held_pipes;
  if (holders_of.out) held_pipes.push_back(run.pipe_inodes[0]);
  if (holders_of.err) held_pipes.push_back(run.pipe_inodes[1]);
  run.containment.end(held_pipes, false, left);
  run.child.reap();
  // A process the child forked while it was being stopped is handed to
  // this process only when the child dies: one more look takes it too.
  if (!childless()) run.containment.end({}, true, left);
}

void PlatformRun::abandon() {
  LeftList not_reported;
  state_->containment.end({}, false, not_reported);
}

void PlatformRun::read_rest() {
  state_->out.read_rest_and_close();
  state_->err.read_rest_and_close();
}

std::string PlatformRun::take_output(Stream stream) { return state_->stream(stream).take(); }

ExitStatus PlatformRun::exit_status() const { return state_->child.status(); }

}  // namespace process::detail
