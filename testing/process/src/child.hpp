// A started child process, the leader of a process group of its own.
#pragma once

#include <sys/types.h>

namespace process::detail {

class Child {
 public:
  // Remembers the child's group until it is reaped (see running_groups.hpp).
  explicit Child(pid_t pid);
  Child(Child&& other) noexcept;
  Child& operator=(Child&&) = delete;
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  // A child not yet reaped (say, when a run ends in an exception) is killed
  // with its group and reaped, so it never outlives its owner.
  ~Child();

  pid_t pid() const { return pid_; }
  bool has_ended() const { return reaped_; }
  // The waitpid() status; meaningful once has_ended().
  int wait_status() const { return wait_status_; }

  // Checks without blocking whether the child has ended. When it has, kills
  // what is left of its group first (so no grandchild that stayed in it
  // outlives the run), then reaps it. Returns has_ended().
  bool check_ended();
  // Kills the whole group and reaps the child.
  void kill_and_reap();

 private:
  void kill_group() const;
  void reap();

  pid_t pid_;
  bool reaped_ = false;
  int wait_status_ = 0;
};

}  // namespace process::detail
