// The supervisor of one run: starts the run's child and sees to it that
// nothing the child starts outlives the run.
//
//   process_supervisor DIRECTORY COUNT VARIABLE... PROGRAM [ARGUMENT...]
//
// Started by the process library with the child's standard streams on 0, 1
// and 2, the report pipe on 3 and the control pipe on 4 (see
// supervisor_protocol.hpp). DIRECTORY is empty, or '=' and the directory to
// start the child in; the child's environment is the COUNT "NAME=value"
// entries that follow (this process keeps the run's own environment, so
// nothing a command sets for its child changes how the supervisor runs).
//
// It makes itself a child subreaper, so every descendant the child leaves
// (even one that left the child's process group or session) becomes its own
// child and can be found. It reports the child's start and end; on the run's
// word, or when the run's process dies and the control pipe ends, it reports
// and kills every descendant still alive, and exits once none is left.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/signalfd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "descendants.hpp"
#include "supervisor_protocol.hpp"

namespace {

namespace protocol = process::detail::protocol;
using process::supervisor::command_line_of;
using process::supervisor::living_descendants;
using Clock = std::chrono::steady_clock;

// How long descendants asked to stop with SIGTERM get before SIGKILL.
constexpr std::chrono::milliseconds termination_grace{1000};
// How often to look again for descendants while some are still dying.
constexpr int rescan_interval_ms = 20;

void report(protocol::ReportKind kind, std::int32_t value, const std::string& text = {}) {
  const protocol::ReportHeader header{kind, value, static_cast<std::uint32_t>(text.size())};
  std::string record(reinterpret_cast<const char*>(&header), sizeof header);
  record += text;
  // A run that is gone reads nothing; the work goes on all the same.
  const char* data = record.data();
  std::size_t left = record.size();
  while (left > 0) {
    const ssize_t written = ::write(protocol::report_descriptor, data, left);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;
    data += written;
    left -= static_cast<std::size_t>(written);
  }
}

// Terminal signals reach this process with the run's; they must not end it
// before it has done its work. SIGPIPE: the run may be gone. SIGCHLD is read
// from a signalfd.
int prepare_signals() {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  for (const int signal_number : {SIGINT, SIGQUIT, SIGHUP, SIGTERM, SIGPIPE}) {
    ::sigaction(signal_number, &ignore, nullptr);
  }
  sigset_t child_signal;
  sigemptyset(&child_signal);
  sigaddset(&child_signal, SIGCHLD);
  ::sigprocmask(SIG_BLOCK, &child_signal, nullptr);
  return ::signalfd(-1, &child_signal, SFD_CLOEXEC | SFD_NONBLOCK);
}

// Starts the child as process::run promises: a process group of its own,
// the standard streams this process was given and no other descriptor, an
// empty signal mask and default signal handling. Returns the pid, or the
// errno of a failed start.
struct Start {
  pid_t pid = -1;
  int error = 0;
};

Start start_child(const char* directory, char** argv, char** environment) {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  Start start;
  if ((start.error = ::posix_spawn_file_actions_init(&actions)) != 0) return start;
  if ((start.error = ::posix_spawnattr_init(&attributes)) != 0) {
    ::posix_spawn_file_actions_destroy(&actions);
    return start;
  }
  sigset_t none;
  sigset_t all;
  sigemptyset(&none);
  sigfillset(&all);
  start.error = ::posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
  if (start.error == 0 && directory != nullptr) {
    start.error = ::posix_spawn_file_actions_addchdir_np(&actions, directory);
  }
  if (start.error == 0) start.error = ::posix_spawnattr_setpgroup(&attributes, 0);
  if (start.error == 0) start.error = ::posix_spawnattr_setsigmask(&attributes, &none);
  if (start.error == 0) start.error = ::posix_spawnattr_setsigdefault(&attributes, &all);
  if (start.error == 0) {
    start.error =
        ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  }
  // posix_spawn, not posix_spawnp: the program path is used as given.
  if (start.error == 0) start.error = ::posix_spawn(&start.pid, argv[0], &actions, &attributes, argv, environment);
  ::posix_spawnattr_destroy(&attributes);
  ::posix_spawn_file_actions_destroy(&actions);
  return start;
}

// The child's streams belong to the child and its descendants alone, so the
// run sees their end as soon as those are done with them.
void let_go_of_streams() {
  const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (null >= 0) {
      ::dup2(null, fd);
    } else {
      ::close(fd);
    }
  }
  if (null > STDERR_FILENO) ::close(null);
}

class Supervision {
 public:
  Supervision(pid_t child, int child_signals) : child_(child), child_signals_(child_signals) {}

  // Serves the run's commands until everything is done.
  void serve() {
    std::optional<Clock::time_point> kill_at;  // set while terminating
    for (;;) {
      pollfd watched[2] = {{protocol::control_descriptor, POLLIN, 0}, {child_signals_, POLLIN, 0}};
      int timeout = -1;
      if (kill_at) timeout = rescan_interval_ms;
      const int ready = ::poll(watched, 2, timeout);
      if (ready < 0 && errno != EINTR) break;
      if (watched[1].revents != 0) {
        drain_child_signals();
        check_child();
      }
      if (watched[0].revents != 0) {
        char command = protocol::finish;
        const ssize_t count = ::read(protocol::control_descriptor, &command, 1);
        if (count < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (count <= 0 || command == protocol::finish) break;
        if (command == protocol::terminate && !kill_at) {
          terminate_all();
          kill_at = Clock::now() + termination_grace;
        }
      }
      if (kill_at && (Clock::now() >= *kill_at || nothing_alive())) break;
    }
    kill_all();
    report(protocol::done, 0);
  }

 private:
  void drain_child_signals() {
    signalfd_siginfo info;
    while (::read(child_signals_, &info, sizeof info) > 0) {
    }
  }

  // Reports the child's end once, leaving it a zombie: while it is one, its
  // process group id cannot be taken by another process, so the group can
  // still be killed safely.
  void check_child() {
    if (child_reported_) return;
    siginfo_t info{};
    while (::waitid(P_PID, static_cast<id_t>(child_), &info, WEXITED | WNOHANG | WNOWAIT) < 0) {
      if (errno != EINTR) return;
    }
    if (info.si_pid != child_) return;
    report_child_end(info.si_code == CLD_EXITED, info.si_status);
  }

  void report_child_end(bool exited, int value) {
    if (child_reported_) return;
    child_reported_ = true;
    report(exited ? protocol::exited : protocol::signaled, value);
  }

  bool nothing_alive() const {
    if (!child_reported_) return false;
    return living_descendants(::getpid()).empty();
  }

  void terminate_all() {
    ::kill(-child_, SIGTERM);
    for (const pid_t pid : living_descendants(::getpid())) {
      if (pid != child_) remember(pid);
      ::kill(pid, SIGTERM);
    }
  }

  // Records a descendant that outlived the run, once.
  void remember(pid_t pid) {
    if (!reported_.insert(pid).second) return;
    report(protocol::left_behind, pid, command_line_of(pid));
  }

  // Kills every descendant found, again and again until this process has no
  // child left: one that forks while it dies, or whose children are orphaned
  // onto this process, is caught next time. Each is recorded before it is
  // killed, so the record shows what it was running. When the child has
  // ended and no other child is left, nothing below is alive and /proc need
  // not be read at all.
  void kill_all() {
    for (;;) {
      if (reap_all()) return;
      for (const pid_t pid : living_descendants(::getpid())) {
        if (pid != child_) remember(pid);
        ::kill(pid, SIGKILL);
      }
      if (reap_all()) return;
      pollfd watched{child_signals_, POLLIN, 0};
      ::poll(&watched, 1, rescan_interval_ms);
      drain_child_signals();
    }
  }

  // Reaps every child that has ended; true when no child is left.
  bool reap_all() {
    for (;;) {
      int status = 0;
      const pid_t pid = ::waitpid(-1, &status, WNOHANG);
      if (pid < 0 && errno == EINTR) continue;
      if (pid < 0) return true;  // ECHILD
      if (pid == 0) return false;
      if (pid == child_) {
        report_child_end(WIFEXITED(status), WIFEXITED(status) ? WEXITSTATUS(status) : WTERMSIG(status));
      }
    }
  }

  pid_t child_;
  int child_signals_;
  bool child_reported_ = false;
  std::unordered_set<pid_t> reported_;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) return 127;
  char* end = nullptr;
  const unsigned long variables = std::strtoul(argv[2], &end, 10);
  if (*end != '\0' || variables > static_cast<unsigned long>(argc - 4)) return 127;
  std::vector<char*> environment(argv + 3, argv + 3 + variables);
  environment.push_back(nullptr);
  char** child_argv = argv + 3 + variables;

  // Not fatal when it fails (an old kernel): descendants that leave the
  // child's tree then escape the sweep, as they would without a supervisor.
  ::prctl(PR_SET_CHILD_SUBREAPER, 1);
  const int child_signals = prepare_signals();
  if (child_signals < 0) {
    report(protocol::start_failed, errno);
    return 1;
  }

  const std::string directory_argument = argv[1];
  const char* directory = nullptr;
  if (!directory_argument.empty()) directory = argv[1] + 1;  // after the prefix
  const Start start = start_child(directory, child_argv, environment.data());
  if (start.error != 0) {
    report(protocol::start_failed, start.error);
    return 0;
  }
  report(protocol::started, start.pid);
  let_go_of_streams();

  Supervision(start.pid, child_signals).serve();
  return 0;
}
