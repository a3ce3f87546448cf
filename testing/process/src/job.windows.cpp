#include "job.windows.hpp"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "utf16.windows.hpp"
#include "windows_error.windows.hpp"

namespace process::detail {
namespace {

// A process found in the job may be on its way out (it closed its pipes
// while exiting); one that ends within this is not counted as left behind.
constexpr DWORD exit_grace_ms = 100;

std::vector<DWORD> process_ids(HANDLE job) {
  // The list's header counts the ids; grow it until every id fits.
  std::vector<std::uint8_t> buffer(sizeof(JOBOBJECT_BASIC_PROCESS_ID_LIST) + 64 * sizeof(ULONG_PTR));
  for (;;) {
    auto* list = reinterpret_cast<JOBOBJECT_BASIC_PROCESS_ID_LIST*>(buffer.data());
    const BOOL ok =
        ::QueryInformationJobObject(job, JobObjectBasicProcessIdList, list, static_cast<DWORD>(buffer.size()), nullptr);
    if (ok || ::GetLastError() == ERROR_MORE_DATA) {
      if (list->NumberOfProcessIdsInList < list->NumberOfAssignedProcesses) {
        buffer.resize(sizeof(JOBOBJECT_BASIC_PROCESS_ID_LIST) +
                      list->NumberOfAssignedProcesses * 2 * sizeof(ULONG_PTR));
        continue;
      }
      std::vector<DWORD> ids;
      for (DWORD i = 0; i < list->NumberOfProcessIdsInList; ++i) {
        ids.push_back(static_cast<DWORD>(list->ProcessIdList[i]));
      }
      return ids;
    }
    return {};
  }
}

// Its executable's full path, in brackets like a process that shows no
// arguments (Windows keeps another process's command line out of reach).
std::string image_name(HANDLE process) {
  std::wstring name(32768, L'\0');
  DWORD size = static_cast<DWORD>(name.size());
  if (!::QueryFullProcessImageNameW(process, 0, name.data(), &size)) return "[image name unknown]";
  name.resize(size);
  return "[" + narrow(name) + "]";
}

}  // namespace

Job::Job() : job_(::CreateJobObjectW(nullptr, nullptr)) {
  if (!job_) runner_fault("cannot create a job object for a run");
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  // No JOB_OBJECT_LIMIT_BREAKAWAY_OK: whatever the child starts stays in.
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  if (!::SetInformationJobObject(job_.get(), JobObjectExtendedLimitInformation, &limits, sizeof limits)) {
    runner_fault("cannot make a run's job kill its processes when closed");
  }
}

void Job::assign(HANDLE process, const std::string& program_text) const {
  if (!::AssignProcessToJobObject(job_.get(), process)) {
    runner_fault("cannot put " + program_text + " into its run's job object");
  }
}

std::vector<JobMember> Job::running(DWORD except) const {
  std::vector<JobMember> found;
  std::vector<OwnedHandle> handles;
  for (const DWORD id : process_ids(job_.get())) {
    if (id == except) continue;
    OwnedHandle process(::OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, id));
    if (!process) continue;  // gone already
    found.push_back(JobMember{id, image_name(process.get())});
    handles.push_back(std::move(process));
  }
  const ULONGLONG give_up_at = ::GetTickCount64() + exit_grace_ms;
  for (std::size_t i = found.size(); i-- > 0;) {
    const ULONGLONG now = ::GetTickCount64();
    const DWORD wait = now < give_up_at ? static_cast<DWORD>(give_up_at - now) : 0;
    if (::WaitForSingleObject(handles[i].get(), wait) == WAIT_OBJECT_0)
      found.erase(found.begin() + static_cast<std::ptrdiff_t>(i));
  }
  std::sort(found.begin(), found.end(), [](const JobMember& a, const JobMember& b) { return a.id < b.id; });
  return found;
}

void Job::kill(UINT exit_code) const noexcept { ::TerminateJobObject(job_.get(), exit_code); }

}  // namespace process::detail
