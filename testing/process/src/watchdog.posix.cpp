#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <set>
#include <unordered_map>
#include <vector>

#include "process/watchdog.hpp"
#include "process_table.hpp"
#include "run_cgroup.hpp"

namespace process {
namespace {

constexpr int forwarded_signals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM};

// Sent to the watchdog when the front (its parent) dies. Not one a person
// sends, so it is never passed on.
int front_gone_signal() { return SIGRTMIN; }

void keep_signal(int /*signal_number*/) {}

bool is_forwarded(int signal_number) {
  for (const int forwarded : forwarded_signals) {
    if (forwarded == signal_number) return true;
  }
  return false;
}

// Every process below `self`, parents before children.
std::vector<pid_t> descendants_of(pid_t self, const std::vector<detail::ProcessEntry>& table) {
  std::unordered_multimap<pid_t, const detail::ProcessEntry*> children;
  for (const detail::ProcessEntry& entry : table) children.emplace(entry.parent, &entry);
  std::vector<pid_t> found;
  std::vector<pid_t> parents{self};
  while (!parents.empty()) {
    const pid_t parent = parents.back();
    parents.pop_back();
    const auto [first, last] = children.equal_range(parent);
    for (auto it = first; it != last; ++it) {
      found.push_back(it->second->pid);
      parents.push_back(it->second->pid);
    }
  }
  return found;
}

// Stops everything below this process until nothing new turns up (a stopped
// process starts nothing), kills it all and reaps every child, the orphans
// handed to this subreaper included. Says whether anything was alive.
bool kill_everything_below(pid_t self) {
  std::set<pid_t> stopped;
  for (;;) {
    bool found_more = false;
    for (const pid_t pid : descendants_of(self, detail::read_process_table())) {
      if (stopped.insert(pid).second) {
        ::kill(pid, SIGSTOP);
        found_more = true;
      }
    }
    if (!found_more) break;
  }
  for (const pid_t pid : stopped) ::kill(pid, SIGKILL);
  for (;;) {
    const pid_t reaped = ::waitpid(-1, nullptr, __WALL);
    if (reaped > 0 || (reaped < 0 && errno == EINTR)) continue;
    // No child left; a descendant still dying is handed over and reaped
    // above, so look once more before ending.
    const std::vector<pid_t> rest = descendants_of(self, detail::read_process_table());
    if (rest.empty()) return !stopped.empty();
    for (const pid_t pid : rest) ::kill(pid, SIGKILL);
    ::usleep(1000);
  }
}

[[noreturn]] void end_like(int status) {
  std::fflush(stderr);
  if (WIFEXITED(status)) ::_exit(WEXITSTATUS(status));
  const int signal_number = WTERMSIG(status);
  ::signal(signal_number, SIG_DFL);
  sigset_t just_that;
  sigemptyset(&just_that);
  sigaddset(&just_that, signal_number);
  ::sigprocmask(SIG_UNBLOCK, &just_that, nullptr);
  ::raise(signal_number);
  ::_exit(128 + signal_number);
}

// Why guard() returned.
enum class Guarded { child_ended, parent_gone };

// Passes the signals sent to this process on to `child`, continues it when
// something stops it and reaps the orphans handed to this subreaper, until
// the child ends (its wait status in `status`) or, when `parent` is given,
// this process's parent is gone.
Guarded guard(pid_t child, const sigset_t& watched, pid_t parent, int& status) {
  for (;;) {
    if (parent != 0 && ::getppid() != parent) return Guarded::parent_gone;
    siginfo_t info{};
    const int signal_number = ::sigwaitinfo(&watched, &info);
    if (signal_number < 0) continue;
    if (is_forwarded(signal_number)) {
      // Neither the watchdog nor the program is in the caller's process
      // group, so what the terminal sent to it reached only the front.
      ::kill(child, signal_number);
      continue;
    }
    if (signal_number != SIGCHLD) continue;
    for (;;) {
      const pid_t changed = ::waitpid(child, &status, WNOHANG | WUNTRACED);
      if (changed <= 0) break;
      if (WIFSTOPPED(status)) {
        // Nothing but a process of a run or an outsider stops it: the
        // terminal's stops reach only the front's group.
        ::kill(child, SIGCONT);
        continue;
      }
      return Guarded::child_ended;
    }
    // Orphans handed to this process that have ended.
    for (;;) {
      siginfo_t ended{};
      if (::waitid(P_ALL, 0, &ended, WEXITED | WNOHANG | WNOWAIT | __WALL) < 0 || ended.si_pid == 0) break;
      if (ended.si_pid == child) break;
      ::waitpid(ended.si_pid, nullptr, __WALL);
    }
  }
}

// The watchdog: in a session of its own, so that no signal sent to the
// caller's process group reaches it; the program's parent and a subreaper,
// so that whatever the program leaves is handed to it.
[[noreturn]] void watch(pid_t front, pid_t program, const sigset_t& watched, const std::function<void()>& after_death) {
  const pid_t self = ::getpid();
  int status = 0;
  if (guard(program, watched, front, status) == Guarded::parent_gone) {
    // Whoever waited for the front has seen it end: nothing of the program
    // may go on (or write to what the caller gave it) after that.
    kill_everything_below(self);
    detail::sweep_dead_run_cgroups();
    if (after_death) after_death();
    ::_exit(1);
  }
  kill_everything_below(self);
  if (WIFSIGNALED(status)) {
    // The program's runs' groups, which it had no time to remove.
    detail::sweep_dead_run_cgroups();
    if (after_death) after_death();
  }
  // The program ends by these itself once it has reported (an interrupted
  // run); any other signal cut it short.
  if (WIFSIGNALED(status) && !is_forwarded(WTERMSIG(status))) {
    const char* name = ::sigabbrev_np(WTERMSIG(status));
    std::fprintf(stderr, "error: the test program (pid %ld) was ended by %s%s; every process it left was killed\n",
                 static_cast<long>(program), name != nullptr ? "SIG" : "signal ", name != nullptr ? name : "");
  }
  end_like(status);
}

// The front: the process the caller started and waits for. It passes
// signals on to the watchdog, continues it when something stops it and,
// should the watchdog die before the program, kills what is left below.
[[noreturn]] void front(pid_t watchdog, const sigset_t& watched, const std::function<void()>& after_death) {
  const pid_t self = ::getpid();
  int status = 0;
  guard(watchdog, watched, 0, status);
  // The watchdog ends the way the program did once it has killed all the
  // program left; anything still below here means it was killed itself.
  if (kill_everything_below(self)) {
    detail::sweep_dead_run_cgroups();
    if (after_death) after_death();
    std::fprintf(stderr,
                 "error: the test program's watchdog (pid %ld) ended before the program; the program and every "
                 "process it left were killed\n",
                 static_cast<long>(watchdog));
  }
  end_like(status);
}

// A shell starts background jobs with SIGINT and SIGQUIT ignored; an
// ignored signal may be dropped before sigwaitinfo() sees it. A handler of
// its own (never run: the signals stay blocked) keeps every one.
void keep_forwarded_signals() {
  struct sigaction kept {};
  kept.sa_handler = keep_signal;
  sigemptyset(&kept.sa_mask);
  for (const int signal_number : forwarded_signals) ::sigaction(signal_number, &kept, nullptr);
}

}  // namespace

void start_watchdog(const std::function<void()>& after_death) {
  if (::prctl(PR_SET_CHILD_SUBREAPER, 1) != 0) return;
  sigset_t watched;
  sigemptyset(&watched);
  sigaddset(&watched, SIGCHLD);
  sigaddset(&watched, front_gone_signal());
  for (const int signal_number : forwarded_signals) sigaddset(&watched, signal_number);
  sigset_t before;
  // Blocked from before the split, so no signal slips past the front or the
  // watchdog.
  ::sigprocmask(SIG_BLOCK, &watched, &before);
  const pid_t front_pid = ::getpid();
  const pid_t watchdog = ::fork();
  if (watchdog < 0) {
    ::sigprocmask(SIG_SETMASK, &before, nullptr);
    ::prctl(PR_SET_CHILD_SUBREAPER, 0);
    return;
  }
  if (watchdog > 0) {
    keep_forwarded_signals();
    front(watchdog, watched, after_death);
  }
  // The watchdog. Subreaping is not inherited.
  ::setsid();
  ::prctl(PR_SET_CHILD_SUBREAPER, 1);
  ::prctl(PR_SET_PDEATHSIG, front_gone_signal());
  const pid_t watchdog_pid = ::getpid();
  const pid_t program = ::fork();
  if (program == 0) {
    // SIGTERM, not SIGKILL: a program whose watchdog was killed outright
    // (and whose front is gone too) still ends its runs and removes what it
    // made, as when interrupted.
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (::getppid() != watchdog_pid) ::raise(SIGTERM);  // the watchdog is gone already
    ::sigprocmask(SIG_SETMASK, &before, nullptr);
    return;
  }
  if (program < 0) {
    // No watchdog can be had: the front keeps guarding what it can, with
    // the program one level lower.
    ::prctl(PR_SET_CHILD_SUBREAPER, 0);
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (::getppid() != front_pid) ::raise(SIGTERM);
    ::sigprocmask(SIG_SETMASK, &before, nullptr);
    return;
  }
  keep_forwarded_signals();
  watch(front_pid, program, watched, after_death);
}

}  // namespace process
