#include "background_run.hpp"

#include <tlhelp32.h>

#include <chrono>
#include <optional>
#include <string>

#include "support/unique_handle.windows.hpp"

namespace quib_windows_test {
namespace {

// The running child of this process whose executable is named `file`. The
// runner does not give its child's id; the process list gives each process's
// parent, and a test has one child from a program at a time.
std::optional<DWORD> child_of_this_process(const std::wstring& file) {
  const support::UniqueHandle snapshot(::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  if (!snapshot.is_open()) return std::nullopt;
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = ::Process32FirstW(snapshot.get(), &entry); more; more = ::Process32NextW(snapshot.get(), &entry)) {
    if (entry.th32ParentProcessID == ::GetCurrentProcessId() &&
        ::CompareStringOrdinal(entry.szExeFile, -1, file.c_str(), -1, TRUE) == CSTR_EQUAL) {
      return entry.th32ProcessID;
    }
  }
  return std::nullopt;
}

}  // namespace

BackgroundRun::BackgroundRun(const process::Command& command)
    : program_file_(command.program.filename().wstring()),
      run_(std::async(std::launch::async, [command] { return process::run(command); })) {}

BackgroundRun::~BackgroundRun() {
  if (run_.valid() && run_.wait_for(std::chrono::seconds(0)) != std::future_status::ready) kill_program(1);
}

bool BackgroundRun::kill_program(UINT exit_code) {
  const std::optional<DWORD> id = child_of_this_process(program_file_);
  if (!id) return false;
  const support::UniqueHandle program(::OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, *id));
  if (!program.is_open() || !::TerminateProcess(program.get(), exit_code)) return false;
  ::WaitForSingleObject(program.get(), INFINITE);
  return true;
}

process::Finished BackgroundRun::finish() { return run_.get(); }

}  // namespace quib_windows_test
