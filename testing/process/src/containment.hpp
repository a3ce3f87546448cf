// What ties the processes a run starts to the run, so that they can all be
// found, stopped, listed, killed and reaped when it ends (see
// docs/ARCHITECTURE.md, "How a run contains what it starts").
//
// Where the machine gives this program control groups, each run has one
// (run_cgroup.hpp) and every process started from the run's child is in it,
// whatever it does: that charges each process to its run exactly.
//
// Besides (and alone, without groups), this process is a child subreaper: a
// process of a run whose parent dies is handed to it instead of to init. A
// process belongs to a run when
//  - it is in the run's group, or
//  - it is in the run's session (the child's pid, which cannot be reused
//    while the session lives), or in a session that a process of the run
//    started (likewise), or
//  - its parent belongs to the run, or it was seen as the run's before, or
//  - it holds one of the run's output pipes.
// What none of these ties to a run (only possible without groups, or for a
// process that moved itself out of its group) is an orphan in a session of
// its own that the run never saw while its parent lived: handed to this
// process, in a session other than this process's own. It belongs to one of
// the runs under way when it started; it is taken by the last of those to
// end (never by a run that started after it), so no run under way loses a
// process before it ends.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "left_list.hpp"
#include "process_table.hpp"
#include "run_cgroup.hpp"

namespace process::detail {

// Makes this process a child subreaper, once; without it (a kernel that
// lacks it) runs still find what stays in their sessions.
void become_subreaper() noexcept;

struct RunRecord {
  std::uint64_t start_tick = 0;  // clock ticks since boot, before the child started
  pid_t child = 0;
  // Sessions started by processes of the run, by their leader's pid, with
  // the leader's start tick (0: not known).
  std::map<pid_t, std::uint64_t> sessions;
  std::map<pid_t, std::uint64_t> members;  // processes seen as the run's, by pid, with their start tick
  std::shared_ptr<const RunCgroup> group;  // none without groups
  // What its group held when last looked at, after the process table was read.
  std::vector<pid_t> in_group;
};

// The processes of `table` that belong to `run`, given the other runs under
// way, this process's pid and session, and processes known to hold the
// run's output. Adds what it learns to `run`.
std::vector<ProcessEntry> processes_of(RunRecord& run, const std::vector<RunRecord>& others,
                                       const std::vector<ProcessEntry>& table, pid_t self, pid_t own_session,
                                       const std::set<pid_t>& holders);

// The processes of `table` that could hold a run's output: those of the run
// and those below this process that belong to no run.
std::vector<pid_t> possible_holders(const RunRecord& run, const std::vector<RunRecord>& others,
                                    const std::vector<ProcessEntry>& table, pid_t self, pid_t own_session);

class Containment {
 public:
  // Registers the run; made before its child starts.
  Containment();
  ~Containment();
  Containment(const Containment&) = delete;
  Containment& operator=(const Containment&) = delete;

  // The group the run's child is to be started in; nullptr without one.
  const RunCgroup* group() const { return record_.group.get(); }
  void started(pid_t child);

  // Asks every process of the run to stop: SIGTERM, then SIGCONT for the
  // stopped ones. Lists the ones other than the child in `left`.
  void terminate(LeftList& left);
  // Whether a process of the run is still alive (the child only when it has
  // not ended).
  bool anything_alive();
  // Stops every process of the run (the child too, when it still runs) so
  // that none can start another, lists them in `left` (the ones holding any
  // of the pipes `pipe_inodes` marked), kills them, and reaps all but the
  // child, which the caller reaps. `child_reaped`: the child is gone already.
  void end(const std::vector<std::uint64_t>& pipe_inodes, bool child_reaped, LeftList& left);

 private:
  std::vector<ProcessEntry> scan(const std::vector<ProcessEntry>& table, const std::set<pid_t>& holders);

  RunRecord record_;
  pid_t self_;
  pid_t own_session_;
  pid_t own_group_;
};

}  // namespace process::detail
