// A Job Object holding one run's child and everything it starts.
#pragma once

#include <windows.h>

#include <vector>

#include "owned_handle.windows.hpp"
#include "process/run.hpp"

namespace process::detail {

// Killed with everything in it when closed, also when this program dies; no
// process in it may break away (CREATE_BREAKAWAY_FROM_JOB fails).
class Job {
 public:
  // Throws std::system_error when the job cannot be made.
  Job();

  // Throws std::system_error when `process` cannot be put into the job.
  void assign(HANDLE process, const std::string& program_text) const;

  // The processes in the job other than `except`, named, that still run:
  // one ending on its own within `grace` is not counted.
  std::vector<LeftProcess> running(DWORD except) const;

  // Ends every process in the job with `exit_code`.
  void kill(UINT exit_code) const noexcept;

  HANDLE handle() const noexcept { return job_.get(); }

 private:
  OwnedHandle job_;
};

}  // namespace process::detail
