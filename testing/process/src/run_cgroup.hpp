// A control group per run, where the machine offers this program one: every
// process the run's child starts, whatever it does with its sessions and
// whoever its parent becomes, stays in the run's group, so it is charged to
// the run exactly.
//
// Membership of a (v1) control group is per thread, and a new process is
// born in the group of the thread that forks it. So the thread that starts a
// run's child steps into the run's group for the start and back out after
// it: the child is in the group from its first instruction, and nothing of
// this program but that one thread is ever there (and only for the start).
// The `pids` hierarchy is used, with no limit set, and only where it is
// mounted apart from the controllers that share out CPU time, memory or
// I/O among groups: it changes nothing about how a process runs.
//
// Every group lives under a directory this program makes for itself in its
// own group (`handoff-runs-PID-XXXXXX`), locked (flock) while the program
// lives and removed at its end; a run's group, empty once the run has
// ended, is kept for the next run (making and removing one costs more than
// a small program's run). What a program killed outright left is swept by the next one,
// or by its watchdog.
//
// Where groups cannot be had (no `pids` hierarchy of version 1 mounted, read
// only, not permitted, a sandbox), make() gives none and the runner ties
// processes to runs as it does without groups. Decided once per program.
#pragma once

#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

namespace process::detail {

class RunCgroup {
 public:
  // A fresh, empty group for one run, or nullptr where this program can have
  // none.
  static std::shared_ptr<RunCgroup> make();

  // Gives the group back for a later run when it is empty (it is, once the
  // run has reaped what it started), else removes it as soon as it empties;
  // one still busy then is removed with this program's directory.
  ~RunCgroup();
  RunCgroup(const RunCgroup&) = delete;
  RunCgroup& operator=(const RunCgroup&) = delete;

  // Puts the calling thread into the group until it goes away: a process
  // the thread starts meanwhile is born in the group. Without `group` (or
  // when the move fails) it does nothing, and entered() says so.
  class ThreadInside {
   public:
    explicit ThreadInside(const RunCgroup* group);
    ~ThreadInside();
    ThreadInside(const ThreadInside&) = delete;
    ThreadInside& operator=(const ThreadInside&) = delete;
    bool entered() const { return entered_; }

   private:
    bool entered_ = false;
  };

  // The processes in the group, other than this program (one of whose
  // threads may be inside while it starts the run's child).
  std::vector<pid_t> members() const;

  // Where `pid` is, as its /proc/PID/cgroup says: in `group`, in the group
  // of another run of this program, elsewhere (a zombie too: it has left
  // its group), or gone.
  enum class Place { this_group, another_run, elsewhere, gone };
  static Place place_of(pid_t pid, const RunCgroup* group);

  explicit RunCgroup(std::string relative);

 private:
  std::string relative_;  // the group's path inside the hierarchy
};

// Removes the directories of runs' groups that programs now dead left in
// this process's own group (their lock is free), killing what is still in
// them. Safe from any process that holds no such lock itself: the next
// program, or a watchdog whose program has died.
void sweep_dead_run_cgroups() noexcept;

}  // namespace process::detail
