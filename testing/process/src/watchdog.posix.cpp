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

namespace process {
namespace {

constexpr int forwarded_signals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM};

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
// handed to this subreaper included.
void kill_everything_below(pid_t self) {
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
    if (rest.empty()) return;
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

[[noreturn]] void watch(pid_t program, const sigset_t& watched, const std::function<void()>& after_death) {
  const pid_t self = ::getpid();
  int status = 0;
  for (;;) {
    siginfo_t info{};
    const int signal_number = ::sigwaitinfo(&watched, &info);
    if (signal_number < 0) continue;
    if (signal_number != SIGCHLD) {
      // A terminal's signal went to the whole foreground group, the
      // program included: passing it on would count it twice.
      if (info.si_code != SI_KERNEL) ::kill(program, signal_number);
      continue;
    }
    bool ended = false;
    for (;;) {
      const pid_t changed = ::waitpid(program, &status, WNOHANG | WUNTRACED);
      if (changed <= 0) break;
      if (WIFSTOPPED(status)) {
        // A stop from the terminal stops this process too, so whatever is
        // seen stopped here was stopped by someone else: a run's child, say.
        ::kill(program, SIGCONT);
        continue;
      }
      ended = true;
      break;
    }
    if (ended) break;
    // Orphans handed to this process that have ended.
    for (;;) {
      siginfo_t child{};
      if (::waitid(P_ALL, 0, &child, WEXITED | WNOHANG | WNOWAIT | __WALL) < 0 || child.si_pid == 0) break;
      if (child.si_pid == program) break;
      ::waitpid(child.si_pid, nullptr, __WALL);
    }
  }
  kill_everything_below(self);
  if (WIFSIGNALED(status)) {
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

}  // namespace

void start_watchdog(const std::function<void()>& after_death) {
  if (::prctl(PR_SET_CHILD_SUBREAPER, 1) != 0) return;
  sigset_t watched;
  sigemptyset(&watched);
  sigaddset(&watched, SIGCHLD);
  for (const int signal_number : forwarded_signals) sigaddset(&watched, signal_number);
  sigset_t before;
  // Blocked from before the split, so no signal slips past the watchdog.
  ::sigprocmask(SIG_BLOCK, &watched, &before);
  const pid_t watchdog = ::getpid();
  const pid_t program = ::fork();
  if (program == 0) {
    ::prctl(PR_SET_CHILD_SUBREAPER, 0);
    // SIGTERM, not SIGKILL: a program whose watchdog was killed outright
    // still ends its runs and removes what it made, as when interrupted.
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (::getppid() != watchdog) ::raise(SIGTERM);  // the watchdog is gone already
    ::sigprocmask(SIG_SETMASK, &before, nullptr);
    return;
  }
  if (program < 0) {
    ::sigprocmask(SIG_SETMASK, &before, nullptr);
    ::prctl(PR_SET_CHILD_SUBREAPER, 0);
    return;
  }
  // A shell starts background jobs with SIGINT and SIGQUIT ignored; an
  // ignored signal may be dropped before sigwaitinfo() sees it. A handler of
  // its own (never run: the signals stay blocked) keeps every one.
  struct sigaction kept {};
  kept.sa_handler = keep_signal;
  sigemptyset(&kept.sa_mask);
  for (const int signal_number : forwarded_signals) ::sigaction(signal_number, &kept, nullptr);
  watch(program, watched, after_death);
}

}  // namespace process
