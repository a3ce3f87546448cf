// windows.h first: the other system headers need what it declares.
#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <tlhelp32.h>

#include <cstdio>
#include <cstdlib>
#include <thread>
#include <variant>

#include "handoff/child_in_job.hpp"
#include "handoff/command_line.hpp"
#include "handoff/wide_text.hpp"
#include "model_platform.hpp"

namespace quib_model {
namespace {

// A helper started from this program says which it is by these variables.
constexpr const wchar_t* role_variable = L"QUIB_MODEL_HELPER";
// The text and the delay are read by the late-writer role, the watched process id by the daemon
// role. Numbers travel as decimal text.
constexpr const wchar_t* text_variable = L"QUIB_MODEL_HELPER_TEXT";
constexpr const wchar_t* delay_variable = L"QUIB_MODEL_HELPER_DELAY_MS";
constexpr const wchar_t* watched_variable = L"QUIB_MODEL_HELPER_WATCHED";

// wchar_t is 16 bits wide on Windows, so the UTF-16 units copy over one to one.
std::wstring wide(std::string_view text) {
  const std::u16string utf16 = handoff::utf16_from_utf8(text);
  return std::wstring(utf16.begin(), utf16.end());
}

std::string narrow(std::wstring_view text) {
  return handoff::utf8_from_utf16(std::u16string(text.begin(), text.end()));
}

// The first call gives the size with the terminator, the second the length without it: for "abc"
// needed is 4 and length 3, and the resize drops the spare character. An unset variable gives 0 at
// the first call and comes back absent.
std::optional<std::wstring> wide_variable(const wchar_t* name) {
  const DWORD needed = ::GetEnvironmentVariableW(name, nullptr, 0);
  if (needed == 0) return std::nullopt;
  std::wstring value(needed, L'\0');
  const DWORD length = ::GetEnvironmentVariableW(name, value.data(), needed);
  value.resize(length);
  return value;
}

// Writes straight to the handle, past the stdio buffers, so nothing is left to flush when the
// helper calls ExitProcess.
void write_standard_error(const std::string& text) {
  DWORD written = 0;
  ::WriteFile(::GetStdHandle(STD_ERROR_HANDLE), text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

// Finds this process in a snapshot of the system's processes and reads the parent id from its
// entry. Returns 0 when the snapshot fails or has no such entry.
DWORD parent_process_id() {
  const HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return 0;
  PROCESSENTRY32W entry{};
  // Process32FirstW fails unless the size is filled in beforehand.
  entry.dwSize = sizeof entry;
  DWORD parent = 0;
  for (BOOL more = ::Process32FirstW(snapshot, &entry); more; more = ::Process32NextW(snapshot, &entry)) {
    if (entry.th32ProcessID == ::GetCurrentProcessId()) {
      parent = entry.th32ParentProcessID;
      break;
    }
  }
  ::CloseHandle(snapshot);
  return parent;
}

// Starts this program again as the helper `role`, with our standard handles;
// the variables are set for the helper only.
bool start_helper(const wchar_t* role, const std::vector<std::pair<const wchar_t*, std::wstring>>& settings,
                  DWORD flags) {
  ::SetEnvironmentVariableW(role_variable, role);
  // CreateProcessW gets no environment block below, so the helper inherits this process's
  // variables. They must be in place before that call, and are removed after it whether or not it
  // succeeded.
  for (const auto& [name, value] : settings) ::SetEnvironmentVariableW(name, value.c_str());
  const std::filesystem::path self = running_executable();
  // CreateProcessW may write into the command line, hence a string of our own. It holds just the
  // program's name; the role comes through the environment.
  std::wstring command_line = wide(handoff::windows_command_line({narrow(self.wstring())}));
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = ::GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = ::GetStdHandle(STD_OUTPUT_HANDLE);
  startup.hStdError = ::GetStdHandle(STD_ERROR_HANDLE);
  // Passing TRUE for handle inheritance below is not enough: each handle must itself be marked
  // inheritable. Missing or invalid ones are skipped.
  for (const HANDLE handle : {startup.hStdInput, startup.hStdOutput, startup.hStdError}) {
    if (handle != nullptr && handle != INVALID_HANDLE_VALUE) {
      ::SetHandleInformation(handle, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
    }
  }
  PROCESS_INFORMATION started{};
  const BOOL ok = ::CreateProcessW(self.c_str(), command_line.data(), nullptr, nullptr, TRUE, flags, nullptr, nullptr,
                                   &startup, &started);
  ::SetEnvironmentVariableW(role_variable, nullptr);
  for (const auto& [name, value] : settings) ::SetEnvironmentVariableW(name, nullptr);
  // Closing the two handles afterwards does not end the helper; it merely gives up our hold on it.
  if (!ok) return false;
  ::CloseHandle(started.hThread);
  ::CloseHandle(started.hProcess);
  return true;
}

}  // namespace

void prepare_process() {
  // Bytes out as they are written: no "\r\n" for "\n".
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
  // Without a role this is an ordinary quib and returns to main. With one, the process does the
  // helper's work and ends in ExitProcess, so it never goes on to read commands.
  const std::optional<std::wstring> role = wide_variable(role_variable);
  if (!role) return;
  if (*role == L"late-writer") {
    const std::wstring delay = wide_variable(delay_variable).value_or(L"0");
    std::this_thread::sleep_for(std::chrono::milliseconds(std::wcstol(delay.c_str(), nullptr, 10)));
    write_standard_error(narrow(wide_variable(text_variable).value_or(L"")) + "\n");
  } else if (*role == L"daemon") {
    // A missing id becomes 0, which OpenProcess refuses, so the daemon then ends at once instead
    // of waiting.
    const DWORD watched = std::wcstoul(wide_variable(watched_variable).value_or(L"0").c_str(), nullptr, 10);
    // SYNCHRONIZE is the right a wait needs. The open handle keeps referring to this one process
    // even if its id is reused later.
    const HANDLE parent = ::OpenProcess(SYNCHRONIZE, FALSE, watched);
    if (parent != nullptr) {
      ::WaitForSingleObject(parent, 60'000);
      ::CloseHandle(parent);
    }
  }
  ::ExitProcess(0);
}

// Ignores argv, which is in the ANSI code page and can lose characters, and splits the wide
// command line instead. Index 0 is the program itself.
std::vector<std::string> command_arguments(int, char*[]) {
  int count = 0;
  wchar_t** arguments = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  std::vector<std::string> converted;
  for (int index = 1; index < count; ++index) converted.push_back(narrow(arguments[index]));
  ::LocalFree(arguments);
  return converted;
}

std::optional<std::string> variable(const char* name) {
  std::optional<std::wstring> value = wide_variable(wide(name).c_str());
  if (!value) return std::nullopt;
  return narrow(*value);
}

std::filesystem::path running_executable() {
  std::wstring buffer(32768, L'\0');
  // Returns 0 on failure, which leaves an empty path.
  const DWORD length = ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
  buffer.resize(length);
  return std::filesystem::path(buffer);
}

bool is_executable(const std::filesystem::path& file) {
  // GetBinaryTypeW demands the kind as an output, but just its success counts here: it fails for
  // files that are not executables.
  DWORD kind = 0;
  return ::GetBinaryTypeW(file.c_str(), &kind) != 0;
}

bool process_alive(std::int64_t pid) {
  // Checked before the narrowing cast, which would turn 4294967296 into 0.
  if (pid < 0 || pid > UINT32_MAX) return false;
  const HANDLE process = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid));
  if (process == nullptr) return false;
  DWORD code = 0;
  // A process that has ended can still be opened while someone holds a handle to it, so opening it
  // proves nothing; its exit code has to be looked at.
  const bool running = ::GetExitCodeProcess(process, &code) && code == STILL_ACTIVE;
  ::CloseHandle(process);
  return running;
}

std::int64_t own_process_id() { return ::GetCurrentProcessId(); }

bool run_to_end(const std::filesystem::path& target, const std::vector<std::string>& arguments, std::string_view name,
                std::string_view value) {
  // The std::uint32_t alternative counts as having run, and its value is dropped.
  return std::holds_alternative<std::uint32_t>(handoff::run_child_in_job(target, arguments, name, value));
}

void die_abruptly() {
  ::TerminateProcess(::GetCurrentProcess(), STATUS_CONTROL_C_EXIT);
  std::_Exit(1);
}

void write_later_in_background(const std::string& text, std::chrono::milliseconds delay) {
  // The delay goes over as milliseconds in text, 300 ms as "300", and the helper sleeps, so this
  // process can end meanwhile.
  start_helper(L"late-writer", {{text_variable, wide(text)}, {delay_variable, std::to_wstring(delay.count())}}, 0);
}

void start_escaping_daemon() {
  // Watches the parent, not this process. The id is looked up here because in the helper the same
  // lookup would name this process.
  const std::vector<std::pair<const wchar_t*, std::wstring>> settings = {
      {watched_variable, std::to_wstring(parent_process_id())}};
  // A run's job refuses the breakaway; then the helper stays in it, and the
  // run must still find it.
  if (!start_helper(L"daemon", settings, CREATE_BREAKAWAY_FROM_JOB | CREATE_NEW_PROCESS_GROUP)) {
    start_helper(L"daemon", settings, CREATE_NEW_PROCESS_GROUP);
  }
}

void leave_setsid_sleep() {}

}  // namespace quib_model
