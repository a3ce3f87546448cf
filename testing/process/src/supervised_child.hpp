// The run's side of a child started by a supervisor process (see
// supervisor/main.cpp): what the supervisor reported, and the commands that
// end the run.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

#include "owned_fd.hpp"
#include "process/run.hpp"

namespace process::detail {

struct ChildEnd {
  bool exited = false;  // by itself with an exit code; else ended by a signal
  int value = 0;        // the exit code or the signal
};

class SupervisedChild {
 public:
  // Takes over a started supervisor: its pid and the run's ends of the
  // report and control pipes. Waits for the supervisor's word on the start
  // and throws std::system_error naming `program` when the child could not
  // be started.
  SupervisedChild(pid_t supervisor, OwnedFd reports, OwnedFd control, const std::string& program);
  SupervisedChild(SupervisedChild&& other) noexcept;
  SupervisedChild& operator=(SupervisedChild&&) = delete;
  SupervisedChild(const SupervisedChild&) = delete;
  SupervisedChild& operator=(const SupervisedChild&) = delete;
  // Lets the supervisor kill whatever is left (closing the control pipe is
  // its word to do so) and waits for it, so no process of the run outlives
  // its owner, even when a run ends in an exception.
  ~SupervisedChild();

  pid_t pid() const { return child_; }
  // Readable when reports arrive; -1 once they have ended.
  int report_descriptor() const { return reports_.get(); }
  // Reads the reports that have arrived. Throws std::system_error when the
  // supervisor ended without finishing its work.
  void read_reports();

  const std::optional<ChildEnd>& end() const { return end_; }
  // The supervisor has killed everything the run started and reported it.
  bool done() const { return done_; }
  std::vector<LeftProcess>& left_behind() { return left_behind_; }

  // Kill the child (if still running) and everything it left.
  void finish();
  // The same, after asking all of it to stop with SIGTERM and a grace.
  void terminate();

 private:
  bool parse_reports();
  void send(char command);
  void reap_supervisor() noexcept;

  pid_t supervisor_;
  OwnedFd reports_;
  OwnedFd control_;
  std::string program_;
  std::string pending_;  // report bytes not yet parsed
  pid_t child_ = -1;
  std::optional<int> start_error_;
  std::optional<ChildEnd> end_;
  bool done_ = false;
  std::vector<LeftProcess> left_behind_;
};

}  // namespace process::detail
