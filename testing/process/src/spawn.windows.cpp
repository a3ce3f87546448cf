#include "spawn.windows.hpp"

#include <array>
#include <chrono>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "command_line.windows.hpp"
#include "environment_block.windows.hpp"
#include "spawn_gate.hpp"
#include "utf16.windows.hpp"
#include "windows_error.windows.hpp"

namespace process::detail {
namespace {

std::string quoted(const std::string& text) { return "'" + text + "'"; }

// How many times a start that failed for no reason of the program's is tried.
constexpr int start_attempts = 5;

// The attribute list that limits inheritance to the handles given.
class InheritedHandles {
 public:
  explicit InheritedHandles(const std::array<HANDLE, 3>& handles) : handles_(handles) {
    SIZE_T size = 0;
    ::InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    storage_ = std::make_unique<char[]>(size);
    list_ = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage_.get());
    if (!::InitializeProcThreadAttributeList(list_, 1, 0, &size)) {
      runner_fault("cannot prepare the handles a child inherits");
    }
    initialized_ = true;
    if (!::UpdateProcThreadAttribute(list_, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles_.data(),
                                     handles_.size() * sizeof(HANDLE), nullptr, nullptr)) {
      runner_fault("cannot limit the handles a child inherits");
    }
  }
  ~InheritedHandles() {
    if (initialized_) ::DeleteProcThreadAttributeList(list_);
  }
  InheritedHandles(const InheritedHandles&) = delete;
  InheritedHandles& operator=(const InheritedHandles&) = delete;

  LPPROC_THREAD_ATTRIBUTE_LIST get() const noexcept { return list_; }

 private:
  std::array<HANDLE, 3> handles_;  // the list points into this
  std::unique_ptr<char[]> storage_;
  LPPROC_THREAD_ATTRIBUTE_LIST list_ = nullptr;
  bool initialized_ = false;
};

// A standard input at its end: the read end of a pipe whose writer is gone.
OwnedHandle ended_input() {
  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE read_end = nullptr;
  HANDLE write_end = nullptr;
  if (!::CreatePipe(&read_end, &write_end, &inheritable, 0)) {
    runner_fault("cannot create the standard input of a child");
  }
  ::CloseHandle(write_end);
  return OwnedHandle(read_end);
}

}  // namespace

StartedProcess spawn(const Command& command, HANDLE output, HANDLE errors, const Job& job) {
  const std::string program_text = quoted(command.program.string());
  const std::wstring program = command.program.wstring();
  std::wstring line = command_line_for(command);
  const std::wstring environment = environment_block(command);
  std::wstring directory;
  if (command.working_directory) directory = command.working_directory->wstring();

  const OwnedHandle input = ended_input();
  const InheritedHandles inherited({input.get(), output, errors});
  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof startup;
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  startup.StartupInfo.hStdInput = input.get();
  startup.StartupInfo.hStdOutput = output;
  startup.StartupInfo.hStdError = errors;
  startup.lpAttributeList = inherited.get();

  PROCESS_INFORMATION started{};
  for (int attempt = 1;; ++attempt) {
    BOOL created = FALSE;
    {
      // No child starts while an executable is being written (SpawnPause).
      const std::shared_lock no_writer(spawn_gate());
      created = ::CreateProcessW(
          program.c_str(), line.data(), nullptr, nullptr, TRUE,
          CREATE_SUSPENDED | CREATE_UNICODE_ENVIRONMENT | EXTENDED_STARTUPINFO_PRESENT | CREATE_NEW_PROCESS_GROUP,
          const_cast<wchar_t*>(environment.c_str()), directory.empty() ? nullptr : directory.c_str(),
          &startup.StartupInfo, &started);
    }
    if (created) break;
    const DWORD error = ::GetLastError();
    // Wine's CreateProcessW now and then fails with ERROR_INTERNAL_ERROR
    // while many processes start at once (seen with several suites running
    // side by side); the same start succeeds a moment later. It says nothing
    // about the program, so it gets a few more tries before it is a start
    // failure.
    if (error == ERROR_INTERNAL_ERROR && attempt < start_attempts) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20) * attempt);
      continue;
    }
    const bool directory_missing = command.working_directory && error == ERROR_DIRECTORY;
    throw std::system_error(windows_error_code(error),
                            "cannot start " + program_text +
                                (directory_missing ? " in " + quoted(command.working_directory->string()) : ""));
  }
  StartedProcess process{OwnedHandle(started.hProcess), started.dwProcessId};
  const OwnedHandle thread(started.hThread);
  try {
    job.assign(process.process.get(), program_text);
  } catch (...) {
    ::TerminateProcess(process.process.get(), 1);
    throw;
  }
  if (::ResumeThread(thread.get()) == static_cast<DWORD>(-1)) {
    ::TerminateProcess(process.process.get(), 1);
    runner_fault("cannot resume " + program_text);
  }
  return process;
}

}  // namespace process::detail
