// Windows needs no watchdog process: each run's processes are in a Job Object
// that kills them when its last handle closes, and this program's handles
// close however it ends. One hole remains: a process of a run may start a
// child with another process named as its parent
// (PROC_THREAD_ATTRIBUTE_PARENT_PROCESS), and the child joins that parent's
// jobs, not its creator's. Named after this program, it would be in no job
// at all. So this program puts itself into a job of its own that kills
// everything in it when closed: such a child dies with this program at the
// latest. The runs' jobs nest inside it. `after_death` is never called here.
#include <windows.h>

#include "process/watchdog.hpp"

namespace process {

void start_watchdog(const std::function<void()>& /*after_death*/) {
  const HANDLE job = ::CreateJobObjectW(nullptr, nullptr);
  if (job == nullptr) return;
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  if (!::SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits) ||
      !::AssignProcessToJobObject(job, ::GetCurrentProcess())) {
    // A job this program is in already that allows no nesting: it goes on
    // without, as before.
    ::CloseHandle(job);
    return;
  }
  // Kept open for the life of this program: its end closes the job.
}

}  // namespace process
