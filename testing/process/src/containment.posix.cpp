#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <deque>
#include <list>
#include <mutex>
#include <thread>
#include <unordered_map>

#include "containment.hpp"
#include "run_cgroup.hpp"

namespace process::detail {
namespace {

// How long the end of a run waits for killed processes to be gone.
constexpr std::chrono::seconds reaping_bound{10};

std::mutex registry_mutex;
std::list<RunRecord*>& active_runs() {
  static std::list<RunRecord*> runs;
  return runs;
}

// Called with registry_mutex held, after the process table was read: what
// each group holds now covers every process of the table still alive.
void list_group(RunRecord& run) {
  if (run.group) run.in_group = run.group->members();
}

// The other runs under way, with what their groups hold.
std::vector<RunRecord> others_than(const RunRecord* run) {
  std::vector<RunRecord> others;
  for (const RunRecord* other : active_runs()) {
    if (other != run) list_group(others.emplace_back(*other));
  }
  return others;
}

// Who owns each process of a table: -1 none, 0 the run asked about, 1.. the others.
class Owners {
 public:
  Owners(const std::vector<ProcessEntry>& table, pid_t self) : table_(table), self_(self), owner_(table.size(), -1) {
    for (std::size_t i = 0; i < table.size(); ++i) {
      at_.emplace(table[i].pid, i);
      children_.emplace(table[i].parent, i);
      in_session_.emplace(table[i].session, i);
    }
  }

  // Gives `run` (numbered `number`) what is in its group: that tie is exact,
  // so it comes before all others.
  void seed_group(const RunRecord& run, int number) {
    for (const pid_t pid : run.in_group) seed_pid(pid, number);
  }

  // Gives `run` (numbered `number`) what its record ties to it.
  void seed(RunRecord& run, int number) {
    for (auto session = run.sessions.begin(); session != run.sessions.end();) {
      // A leader with another start tick started a new session under a
      // reused pid: the one the run knew has ended.
      const auto leader = at_.find(session->first);
      if (session->second != 0 && leader != at_.end() && table_[leader->second].session == session->first &&
          table_[leader->second].start_tick != session->second) {
        session = run.sessions.erase(session);
        continue;
      }
      const auto [first, last] = in_session_.equal_range(session->first);
      for (auto it = first; it != last; ++it) give(it->second, number);
      ++session;
    }
    for (const auto& [pid, tick] : run.members) {
      const auto found = at_.find(pid);
      if (found != at_.end() && table_[found->second].start_tick == tick) give(found->second, number);
    }
  }

  void seed_pid(pid_t pid, int number) {
    if (const auto found = at_.find(pid); found != at_.end()) give(found->second, number);
  }

  // Follows children and new sessions from what was given.
  void spread(std::vector<RunRecord*>& runs) {
    while (!queue_.empty()) {
      const std::size_t i = queue_.front();
      queue_.pop_front();
      const int number = owner_[i];
      const ProcessEntry& entry = table_[i];
      const auto [first, last] = children_.equal_range(entry.pid);
      for (auto it = first; it != last; ++it) give(it->second, number);
      if (entry.session == entry.pid &&
          runs[static_cast<std::size_t>(number)]->sessions.emplace(entry.pid, entry.start_tick).second) {
        const auto [s_first, s_last] = in_session_.equal_range(entry.pid);
        for (auto it = s_first; it != s_last; ++it) give(it->second, number);
      }
    }
  }

  int owner(std::size_t i) const { return owner_[i]; }
  void give(std::size_t i, int number) {
    if (owner_[i] != -1 || table_[i].pid == self_ || table_[i].pid <= 1) return;
    owner_[i] = number;
    queue_.push_back(i);
  }

  // Whether the chain of parents of entry `i` reaches this process.
  bool below_self(std::size_t i) const {
    for (int steps = 0; steps < 4096; ++steps) {
      if (table_[i].parent == self_) return true;
      const auto parent = at_.find(table_[i].parent);
      if (parent == at_.end()) return false;
      i = parent->second;
    }
    return false;
  }

 private:
  const std::vector<ProcessEntry>& table_;
  pid_t self_;
  std::vector<int> owner_;
  std::unordered_map<pid_t, std::size_t> at_;
  std::unordered_multimap<pid_t, std::size_t> children_;
  std::unordered_multimap<pid_t, std::size_t> in_session_;
  std::deque<std::size_t> queue_;
};

// Ties every process to its run as far as the records allow.
Owners owners_of(RunRecord& run, std::vector<RunRecord>& others, const std::vector<ProcessEntry>& table, pid_t self,
                 const std::set<pid_t>& holders) {
  Owners owners(table, self);
  std::vector<RunRecord*> runs{&run};
  for (RunRecord& other : others) runs.push_back(&other);
  for (std::size_t number = 0; number < runs.size(); ++number) {
    owners.seed_group(*runs[number], static_cast<int>(number));
  }
  for (std::size_t number = 0; number < runs.size(); ++number) owners.seed(*runs[number], static_cast<int>(number));
  for (const pid_t holder : holders) owners.seed_pid(holder, 0);
  owners.spread(runs);
  return owners;
}

}  // namespace

void become_subreaper() noexcept {
  static std::once_flag once;
  std::call_once(once, [] { ::prctl(PR_SET_CHILD_SUBREAPER, 1); });
}

std::vector<ProcessEntry> processes_of(RunRecord& run, const std::vector<RunRecord>& others,
                                       const std::vector<ProcessEntry>& table, pid_t self, pid_t own_session,
                                       const std::set<pid_t>& holders) {
  std::vector<RunRecord> other_records = others;
  Owners owners = owners_of(run, other_records, table, self, holders);
  // Orphans tied to no run. One in a group of a run is that run's (it may
  // have joined its group after the group was listed). Any other: this
  // run's when it was under way as it started and no other run that was is
  // still under way.
  std::vector<RunRecord*> runs{&run};
  for (RunRecord& other : other_records) runs.push_back(&other);
  const bool grouped = run.group != nullptr || std::any_of(others.begin(), others.end(), [](const RunRecord& other) {
                         return other.group != nullptr;
                       });
  for (std::size_t i = 0; i < table.size(); ++i) {
    const ProcessEntry& entry = table[i];
    if (owners.owner(i) != -1 || entry.parent != self || entry.session == own_session) continue;
    if (grouped) {
      const RunCgroup::Place place = RunCgroup::place_of(entry.pid, run.group.get());
      if (place == RunCgroup::Place::this_group) owners.give(i, 0);
      if (place != RunCgroup::Place::elsewhere) continue;
    }
    if (entry.start_tick < run.start_tick) continue;
    const bool another_may_own = std::any_of(
        others.begin(), others.end(), [&](const RunRecord& other) { return other.start_tick <= entry.start_tick; });
    if (!another_may_own) owners.give(i, 0);
  }
  owners.spread(runs);

  std::vector<ProcessEntry> mine;
  for (std::size_t i = 0; i < table.size(); ++i) {
    if (owners.owner(i) != 0) continue;
    mine.push_back(table[i]);
    run.members[table[i].pid] = table[i].start_tick;
  }
  return mine;
}

std::vector<pid_t> possible_holders(const RunRecord& run, const std::vector<RunRecord>& others,
                                    const std::vector<ProcessEntry>& table, pid_t self, pid_t own_session) {
  RunRecord copy = run;
  std::vector<RunRecord> other_records = others;
  const Owners owners = owners_of(copy, other_records, table, self, {});
  std::vector<pid_t> candidates;
  for (std::size_t i = 0; i < table.size(); ++i) {
    if (!table[i].live) continue;
    if (owners.owner(i) == 0 || (owners.owner(i) == -1 && table[i].session != own_session && owners.below_self(i))) {
      candidates.push_back(table[i].pid);
    }
  }
  return candidates;
}

Containment::Containment() : self_(::getpid()), own_session_(::getsid(0)), own_group_(::getpgrp()) {
  become_subreaper();
  record_.group = RunCgroup::make();
  record_.start_tick = boot_ticks_now();
  const std::lock_guard lock(registry_mutex);
  active_runs().push_back(&record_);
}

Containment::~Containment() {
  const std::lock_guard lock(registry_mutex);
  active_runs().remove(&record_);
}

void Containment::started(pid_t child) {
  // The child's start tick tells its session apart from a later one under
  // the same pid, once the child is reaped and its session empty.
  const std::uint64_t tick = read_process(child).start_tick;
  const std::lock_guard lock(registry_mutex);
  record_.child = child;
  record_.sessions.emplace(child, tick);
}

std::vector<ProcessEntry> Containment::scan(const std::vector<ProcessEntry>& table, const std::set<pid_t>& holders) {
  const std::lock_guard lock(registry_mutex);
  list_group(record_);
  return processes_of(record_, others_than(&record_), table, self_, own_session_, holders);
}

void Containment::terminate(LeftList& left) {
  for (const ProcessEntry& entry : scan(read_process_table(), {})) {
    if (!entry.live) continue;
    ::kill(entry.pid, SIGTERM);
    ::kill(entry.pid, SIGCONT);
    if (entry.pid != record_.child && !entry.exiting) {
      left.add(entry.pid, command_line_of(entry.pid, max_left_command_line_bytes), false);
    }
  }
}

bool Containment::anything_alive() {
  const std::vector<ProcessEntry> mine = scan(read_process_table(), {});
  return std::any_of(mine.begin(), mine.end(), [](const ProcessEntry& entry) { return entry.live; });
}

void Containment::end(const std::vector<std::uint64_t>& pipe_inodes, bool child_reaped, LeftList& left) {
  const auto is_child = [&](pid_t pid) { return !child_reaped && pid == record_.child; };
  std::set<pid_t> holders;
  std::set<pid_t> stopped;
  std::set<pid_t> groups;
  // Stops a process found for the first time and names it while it is
  // frozen. Whether it was new.
  const auto stop_and_list = [&](const ProcessEntry& entry) {
    if (!stopped.insert(entry.pid).second) return false;
    ::kill(entry.pid, SIGSTOP);
    if (!is_child(entry.pid) && !entry.exiting) {
      left.add(entry.pid, command_line_of(entry.pid, max_left_command_line_bytes), holders.contains(entry.pid));
    }
    return true;
  };
  bool zombies_to_reap = false;
  bool holders_looked_for = pipe_inodes.empty();
  // Stop first, kill later: a stopped process starts nothing, so the set
  // found stops growing, and nothing escapes between finding and killing.
  for (;;) {
    const std::vector<ProcessEntry> table = read_process_table();
    if (!holders_looked_for) {
      std::vector<pid_t> candidates;
      {
        const std::lock_guard lock(registry_mutex);
        list_group(record_);
        candidates = possible_holders(record_, others_than(&record_), table, self_, own_session_);
      }
      holders = holders_of(candidates, pipe_inodes);
      holders_looked_for = true;
    }
    bool found_more = false;
    zombies_to_reap = false;
    const std::vector<ProcessEntry> mine = scan(table, holders);
    // A whole process group first: a signal to a group reaches a process
    // that one of its members is forking as well, so a chain of processes
    // that fork and exit cannot step past it between one look at /proc and
    // the next (its newest link may not even be in the table yet).
    for (const ProcessEntry& entry : mine) {
      if (entry.group > 1 && entry.group != own_group_ && groups.insert(entry.group).second) {
        ::kill(-entry.group, SIGSTOP);
        found_more = true;
      }
    }
    for (const ProcessEntry& entry : mine) {
      if (entry.live) {
        if (stop_and_list(entry)) found_more = true;
      } else if (!is_child(entry.pid)) {
        zombies_to_reap = true;
      }
    }
    if (!found_more) break;
  }
  if (stopped.empty() && !zombies_to_reap) return;

  for (const pid_t pid : stopped) ::kill(pid, SIGKILL);
  // Every process of the run is dying; reap the ones handed to this process
  // (by pid: the statuses of other children are for whoever waits on them).
  // One whose parent is another of them is handed over when that parent dies.
  // A process stuck in the kernel may take a while to die; past the bound
  // the run returns without it rather than hang.
  const auto give_up = std::chrono::steady_clock::now() + reaping_bound;
  while (std::chrono::steady_clock::now() < give_up) {
    bool remaining = false;
    for (const ProcessEntry& entry : scan(read_process_table(), holders)) {
      if (is_child(entry.pid)) continue;
      if (entry.live) {
        // One its parent was still forking as it was stopped (the fork
        // completes first): as much the run's as those found before.
        stop_and_list(entry);
        ::kill(entry.pid, SIGKILL);
        remaining = true;
      } else if (entry.zombie && entry.parent == self_) {
        int status = 0;
        if (::waitpid(entry.pid, &status, WNOHANG | __WALL) != entry.pid) remaining = true;
      } else {
        remaining = true;  // its parent, dying too, hands it over
      }
    }
    if (!remaining) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

}  // namespace process::detail
