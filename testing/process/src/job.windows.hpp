// A Job Object holding one run's child and everything it starts.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "owned_handle.windows.hpp"

namespace process::detail {

struct JobMember {
  DWORD id = 0;
  std::string image;  // the executable's path, in brackets
};

// Killed with everything in it when closed, also when this program dies; no
// process in it may break away (CREATE_BREAKAWAY_FROM_JOB fails).
class Job {
 public:
  // Throws RunnerFault when the job cannot be made.
  Job();

  // Throws RunnerFault when `process` cannot be put into the job.
  void assign(HANDLE process, const std::string& program_text) const;

  // The processes in the job other than `except`, named, that still run:
  // one ending on its own within `grace` is not counted.
  std::vector<JobMember> running(DWORD except) const;

  // Ends every process in the job with `exit_code`.
  void kill(UINT exit_code) const noexcept;

  HANDLE handle() const noexcept { return job_.get(); }

 private:
  OwnedHandle job_;
};

}  // namespace process::detail
