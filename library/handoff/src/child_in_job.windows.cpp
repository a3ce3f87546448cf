/*
 * Runs a program to its end inside a kill-on-close job and returns its exit code, or a message
 * naming the step that failed. run_child_in_job first builds a command line and an environment
 * block, then creates the job and a list limiting which handles the child inherits. The child
 * starts suspended, joins the job and only then runs, while this process waits and ignores Ctrl-C
 * and Ctrl-Break. Text enters as UTF-8 and goes to Windows as UTF-16; system messages travel back
 * the other way.
 */
#include <windows.h>

#include <algorithm>
#include <cwctype>
#include <memory>

#include "handoff/child_in_job.hpp"
#include "handoff/command_line.hpp"
#include "handoff/unique_handle.hpp"
#include "handoff/wide_text.hpp"

namespace handoff {
namespace {

std::wstring wide(std::string_view text) {
  const std::u16string utf16 = utf16_from_utf8(text);
  return std::wstring(utf16.begin(), utf16.end());
}

// For the name PATH, "Path=C:\x" matches because its character at index 4 is '=', while
// "PATHEXT=.EXE" has 'E' there and is kept. The size test comes first so that the index stays
// inside the entry.
bool same_name(std::wstring_view entry, std::wstring_view name) {
  if (entry.size() <= name.size() || entry[name.size()] != L'=') return false;
  // Variable names are case-insensitive on Windows.
  return std::equal(name.begin(), name.end(), entry.begin(),
                    [](wchar_t a, wchar_t b) { return std::towupper(a) == std::towupper(b); });
}

// This environment without `name`, then name=value, sorted as Windows
// expects (case-insensitively), as one double-null-terminated block.
std::wstring environment_block(std::wstring_view name, std::wstring_view value) {
  std::vector<std::wstring> entries;
  const std::unique_ptr<wchar_t, decltype(&::FreeEnvironmentStringsW)> block(::GetEnvironmentStringsW(),
                                                                             &::FreeEnvironmentStringsW);
  // Entries lie back to back, each ended by a null, and an empty one ends the block; a null block
  // yields no entries.
  for (const wchar_t* entry = block.get(); entry != nullptr && *entry != L'\0'; entry += wcslen(entry) + 1) {
    if (!same_name(entry, name)) entries.emplace_back(entry);
  }
  entries.push_back(std::wstring(name) + L"=" + std::wstring(value));
  std::stable_sort(entries.begin(), entries.end(), [](const std::wstring& a, const std::wstring& b) {
    return ::CompareStringOrdinal(a.c_str(), -1, b.c_str(), -1, TRUE) == CSTR_LESS_THAN;
  });
  std::wstring joined;
  for (const std::wstring& entry : entries) {
    joined += entry;
    joined += L'\0';
  }
  joined += L'\0';
  return joined;
}

// The distinct, usable standard handles, made inheritable.
std::vector<HANDLE> standard_handles() {
  std::vector<HANDLE> handles;
  for (const DWORD which : {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE}) {
    const HANDLE handle = ::GetStdHandle(which);
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE) continue;
    // Output and error often share one handle, and CreateProcessW rejects a handle list with
    // duplicates.
    if (std::find(handles.begin(), handles.end(), handle) != handles.end()) continue;
    if (::SetHandleInformation(handle, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT)) handles.push_back(handle);
  }
  return handles;
}

// Keeps Ctrl-C and Ctrl-Break from ending us while the child decides how
// it ends (it gets the same console events); a closed console ends us, and
// the job then ends the child.
BOOL WINAPI outlast_console_events(DWORD event) { return event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT; }

}  // namespace

std::string windows_error_text(std::uint32_t error) {
  wchar_t* text = nullptr;
  const DWORD length =
      ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::u16string words;
  if (length != 0 && text != nullptr) words.assign(text, text + length);
  if (text != nullptr) ::LocalFree(text);
  while (!words.empty() && (words.back() == u'\n' || words.back() == u'\r' || words.back() == u' ')) words.pop_back();
  // An error without system text still gets a message: if 99999 has none, the result is "Windows
  // error 99999".
  if (words.empty()) return "Windows error " + std::to_string(error);
  return utf8_from_utf16(words);
}

std::variant<std::uint32_t, std::string> run_child_in_job(const std::filesystem::path& target,
                                                          const std::vector<std::string>& arguments,
                                                          std::string_view name, std::string_view value) {
  // Call it straight after the failing call, since a later API call may overwrite what
  // GetLastError returns.
  const auto failed = [](const char* step) {
    return std::variant<std::uint32_t, std::string>(std::in_place_index<1>,
                                                    windows_error_text(::GetLastError()) + " (" + step + ")");
  };
  const std::wstring application = target.wstring();
  std::vector<std::string> argument_vector;
  const std::u8string target_text = target.u8string();
  argument_vector.emplace_back(target_text.begin(), target_text.end());
  argument_vector.insert(argument_vector.end(), arguments.begin(), arguments.end());
  // Not const: CreateProcessW may write into the command line buffer it is given.
  std::wstring command_line = wide(windows_command_line(argument_vector));
  std::wstring environment = environment_block(wide(name), wide(value));

  // Every return closes this handle. Once the limit below is set, closing the last handle to the
  // job ends whatever still runs in it, so the child's leftover processes do not outlive the call.
  const UniqueHandle job(::CreateJobObjectW(nullptr, nullptr));
  if (job.get() == nullptr) return failed("CreateJobObject");
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  if (!::SetInformationJobObject(job.get(), JobObjectExtendedLimitInformation, &limits, sizeof limits)) {
    return failed("SetInformationJobObject");
  }

  std::vector<HANDLE> inherited = standard_handles();
  // The first call gets no buffer and is expected to fail; it only reports how many bytes a list
  // with one attribute takes.
  SIZE_T attribute_bytes = 0;
  ::InitializeProcThreadAttributeList(nullptr, 1, 0, &attribute_bytes);
  std::vector<unsigned char> attribute_storage(attribute_bytes);
  auto* attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attribute_storage.data());
  if (!::InitializeProcThreadAttributeList(attributes, 1, 0, &attribute_bytes)) {
    return failed("InitializeProcThreadAttributeList");
  }
  // Declared after the storage and the handle vector, so it is destroyed before them: the list
  // refers to both and must be deleted while they still exist.
  const std::unique_ptr<std::remove_pointer_t<LPPROC_THREAD_ATTRIBUTE_LIST>, decltype(&::DeleteProcThreadAttributeList)>
      attribute_owner(attributes, &::DeleteProcThreadAttributeList);
  // With no usable handle the attribute is left out, and CreateProcessW is told to inherit
  // nothing.
  if (!inherited.empty() &&
      !::UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited.data(),
                                   inherited.size() * sizeof(HANDLE), nullptr, nullptr)) {
    return failed("UpdateProcThreadAttribute");
  }

  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof startup;
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  startup.StartupInfo.hStdInput = ::GetStdHandle(STD_INPUT_HANDLE);
  startup.StartupInfo.hStdOutput = ::GetStdHandle(STD_OUTPUT_HANDLE);
  startup.StartupInfo.hStdError = ::GetStdHandle(STD_ERROR_HANDLE);
  startup.lpAttributeList = attributes;
  PROCESS_INFORMATION started{};
  // Suspended until it is in the job, so nothing it starts escapes. Wine's
  // CreateProcessW now and then fails with ERROR_INTERNAL_ERROR while many
  // processes start at once, and the same start succeeds a moment later: it
  // says nothing about the target, so it gets a few more tries.
  constexpr int start_attempts = 4;
  for (int attempt = 1;; ++attempt) {
    if (::CreateProcessW(application.c_str(), command_line.data(), nullptr, nullptr, inherited.empty() ? FALSE : TRUE,
                         CREATE_SUSPENDED | CREATE_UNICODE_ENVIRONMENT | EXTENDED_STARTUPINFO_PRESENT,
                         environment.data(), nullptr, &startup.StartupInfo, &started)) {
      break;
    }
    // Pauses of 20, 40 and 60 ms follow the first three failures; the fourth, or any other error,
    // is returned.
    if (::GetLastError() != ERROR_INTERNAL_ERROR || attempt == start_attempts) return failed("CreateProcess");
    ::Sleep(static_cast<DWORD>(20 * attempt));
  }
  const UniqueHandle process(started.hProcess);
  const UniqueHandle thread(started.hThread);
  if (!::AssignProcessToJobObject(job.get(), process.get())) {
    // The text is made before TerminateProcess can change the last error. The child is still
    // suspended and outside the job, so closing the job would not end it.
    const auto problem = failed("AssignProcessToJobObject");
    ::TerminateProcess(process.get(), 1);
    return problem;
  }
  ::SetConsoleCtrlHandler(outlast_console_events, TRUE);
  ::ResumeThread(thread.get());
  ::WaitForSingleObject(process.get(), INFINITE);
  ::SetConsoleCtrlHandler(outlast_console_events, FALSE);
  DWORD code = 0;
  if (!::GetExitCodeProcess(process.get(), &code)) return failed("GetExitCodeProcess");
  return std::uint32_t{code};
}

}  // namespace handoff
