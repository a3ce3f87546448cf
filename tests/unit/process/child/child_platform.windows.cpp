// run_child on Windows: its arguments as the C runtime splits them (wmain,
// in UTF-16), the standard handles, the environment block, CreateProcessW
// of its own executable, and the steps only Windows has:
//
//   handle VALUE    writes "usable" when VALUE names a handle it has, else "not usable"
//   breakaway       starts `run_child hang` with CREATE_BREAKAWAY_FROM_JOB, writes
//                   "refused ERROR" or "broke away PID", then hangs
//   adopt PID       starts `run_child hang` with process PID named as its parent,
//                   writes its pid
//   adopt-sibling   starts `run_child hang`, then another with the first named as
//                   its parent, writes both pids
#include <windows.h>

#include <cwchar>
#include <stdexcept>
#include <thread>

#include "child_platform.hpp"

namespace run_child {
namespace {

// Carries out run_child's platform calls with Win32 functions. Texts are UTF-8 inside and UTF-16
// at the system calls; utf8 and utf16 convert between them, and wmain converts the arguments
// before run_steps sees them. Copies start by two routes: start makes an ordinary child with the
// given flags, and start_hanging_under names another process as the parent. Both take their
// command line from command_line, whose quoting lets the copy's wmain get the same words back.
std::string utf8(std::wstring_view text) {
  // The conversion call treats a length of 0 as an error, so empty text is answered here.
  if (text.empty()) return {};
  // This call has no buffer and only measures; the next one fills a string of that size. As the
  // length is passed in, no terminating NUL is counted.
  const int size =
      ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  std::string bytes(static_cast<std::size_t>(size), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), bytes.data(), size, nullptr, nullptr);
  return bytes;
}

// Measures and fills as utf8 does, but the size counts UTF-16 units: a character outside the basic
// plane takes two.
std::wstring utf16(std::string_view text) {
  if (text.empty()) return {};
  const int size = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(size), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), size);
  return wide;
}

std::wstring self() {
  // Room for the longest path Windows takes; the returned length, without the NUL, then cuts the
  // string to fit.
  std::wstring path(32768, L'\0');
  path.resize(::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size())));
  return path;
}

// One argument as the C runtime splits it back.
std::wstring quoted(const std::wstring& argument) {
  // An empty argument has to be quoted, or it would vanish from the line.
  if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos) return argument;
  std::wstring text = L"\"";
  std::size_t backslashes = 0;
  for (const wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    // Backslashes are special only in front of a quote. There each is doubled and one more escapes
    // the quote, so one backslash and a quote become three backslashes and a quote. Before another
    // character they are copied unchanged.
    text.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    text += c;
  }
  // Trailing backslashes come before the closing quote, so they are doubled, with no extra one:
  // one becomes two, and the quote still closes the argument.
  text.append(backslashes * 2, L'\\');
  return text + L'"';
}

std::wstring command_line(const std::vector<std::string>& steps) {
  // CreateProcessW gets no separate program name, so it takes the program from this first word,
  // which is also the copy's argv[0].
  std::wstring line = quoted(self());
  for (const std::string& step : steps) line += L' ' + quoted(utf16(step));
  return line;
}

// Starts `run_child STEPS` with `flags`; its process and thread, or the error in `error`.
PROCESS_INFORMATION start(const std::vector<std::string>& steps, bool holding, DWORD flags, DWORD& error) {
  // CreateProcessW may write into the command line, so it needs a mutable string.
  std::wstring line = command_line(steps);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  // Without handles of its own it would get copies of ours all the same.
  startup.dwFlags = STARTF_USESTDHANDLES;
  // Without holding, the three handles stay null and nothing is inherited. With it, the copy
  // inherits inheritable handles, and these values mean something there only if they are among
  // them.
  if (holding) {
    startup.hStdInput = ::GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = ::GetStdHandle(STD_OUTPUT_HANDLE);
    startup.hStdError = ::GetStdHandle(STD_ERROR_HANDLE);
  }
  PROCESS_INFORMATION started{};
  error = 0;
  if (!::CreateProcessW(nullptr, line.data(), nullptr, nullptr, holding ? TRUE : FALSE, flags, nullptr, nullptr,
                        &startup, &started)) {
    // Read at once, before another call can replace it. Callers test error and not the returned
    // structure, which starts out zeroed.
    error = ::GetLastError();
  }
  return started;
}

// Starts `run_child hang` with `parent` named as its parent (it joins that
// process's jobs, not ours); its pid, or 0.
DWORD start_hanging_under(HANDLE parent) {
  std::wstring line = command_line({"hang"});
  // The first initialising call is expected to fail; it only reports how many bytes a list of one
  // attribute needs.
  SIZE_T size = 0;
  ::InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
  std::vector<char> storage(size);
  auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage.data());
  // The list keeps the address of parent, not its value, so the parameter must outlive the list.
  if (!::InitializeProcThreadAttributeList(list, 1, 0, &size) ||
      !::UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_PARENT_PROCESS, &parent, sizeof parent, nullptr,
                                   nullptr)) {
    return 0;
  }
  STARTUPINFOEXW startup{};
  // The size of the extended structure goes together with EXTENDED_STARTUPINFO_PRESENT below;
  // without both, the parent attribute would not be used.
  startup.StartupInfo.cb = sizeof startup;
  startup.lpAttributeList = list;
  PROCESS_INFORMATION started{};
  const BOOL created = ::CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, EXTENDED_STARTUPINFO_PRESENT,
                                        nullptr, nullptr, &startup.StartupInfo, &started);
  ::DeleteProcThreadAttributeList(list);
  if (!created) return 0;
  ::CloseHandle(started.hThread);
  ::CloseHandle(started.hProcess);
  return started.dwProcessId;
}

void hang() {
  for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
}

}  // namespace

void write_all(Stream stream, std::string_view bytes) {
  const HANDLE to = ::GetStdHandle(stream == Stream::out ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
  DWORD written = 0;
  // A failed write ends the loop and drops the rest, so a closed stream takes nothing.
  while (!bytes.empty() && ::WriteFile(to, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr)) {
    bytes.remove_prefix(written);
  }
}

// Clearing the slots after closing matters: a handle value can be given out again, and a later
// write_all would then reach whatever it names.
void close_outputs() {
  ::CloseHandle(::GetStdHandle(STD_OUTPUT_HANDLE));
  ::CloseHandle(::GetStdHandle(STD_ERROR_HANDLE));
  ::SetStdHandle(STD_OUTPUT_HANDLE, nullptr);
  ::SetStdHandle(STD_ERROR_HANDLE, nullptr);
}

std::size_t input_size() {
  char buffer[4096];
  // A pipe whose writer has gone makes ReadFile fail, while the end of a file gives success with 0
  // bytes; both end the count.
  DWORD got = 0;
  std::size_t total = 0;
  while (::ReadFile(::GetStdHandle(STD_INPUT_HANDLE), buffer, sizeof buffer, &got, nullptr) && got > 0) total += got;
  return total;
}

std::int64_t own_pid() { return ::GetCurrentProcessId(); }

std::optional<std::string> variable(const std::string& name) {
  std::wstring value(32767, L'\0');
  ::SetLastError(0);
  const DWORD size = ::GetEnvironmentVariableW(utf16(name).c_str(), value.data(), static_cast<DWORD>(value.size()));
  // A size of 0 can also mean a variable set to nothing. The last error, cleared before the call,
  // tells the two apart.
  if (size == 0 && ::GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
  value.resize(size);
  return utf8(value);
}

void set_variable(const std::string& name, const std::string& value) {
  ::SetEnvironmentVariableW(utf16(name).c_str(), utf16(value).c_str());
}

std::vector<std::string> environment() {
  std::vector<std::string> entries;
  wchar_t* block = ::GetEnvironmentStringsW();
  // The block is a row of NUL-terminated strings closed by an empty one: "A=1", NUL, "B=2", NUL,
  // NUL gives two entries.
  for (const wchar_t* entry = block; *entry != L'\0'; entry += std::wcslen(entry) + 1) entries.push_back(utf8(entry));
  ::FreeEnvironmentStringsW(block);
  return entries;
}

std::int64_t start_self(const std::vector<std::string>& steps, bool holding) {
  // Set before the start, because the copy inherits the environment as it is then; its
  // await-parent step reads this pid.
  set_variable("RUN_CHILD_PARENT", std::to_string(::GetCurrentProcessId()));
  DWORD error = 0;
  const PROCESS_INFORMATION started = start(steps, holding, 0, error);
  if (error != 0) throw std::runtime_error("cannot start run_child: Windows error " + std::to_string(error));
  ::CloseHandle(started.hThread);
  ::CloseHandle(started.hProcess);
  return started.dwProcessId;
}

void await_end_of_parent(std::int64_t pid) {
  const HANDLE parent = ::OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(pid));
  if (parent == nullptr) return;  // gone already
  ::WaitForSingleObject(parent, INFINITE);
  ::CloseHandle(parent);
}

bool platform_step(const std::vector<std::string>& steps, std::size_t& at) {
  const std::string& step = steps[at - 1];
  // Moves the caller's at past each argument it hands out, so run_steps goes on with the following
  // step.
  const auto next = [&]() -> const std::string& {
    if (at >= steps.size()) throw std::invalid_argument("step \"" + step + "\" lacks an argument");
    return steps[at++];
  };
  if (step == "ignore-term" || step == "setsid") return true;  // no signals, no sessions
  if (step == "handle") {
    // Read as a decimal number. Handle values belong to one process, and an inherited handle keeps
    // its value, so a test can see whether a given handle came along.
    const auto value = static_cast<std::uintptr_t>(std::stoull(next()));
    DWORD flags = 0;
    write_all(Stream::out, ::GetHandleInformation(reinterpret_cast<HANDLE>(value), &flags) ? "usable" : "not usable");
    return true;
  }
  if (step == "breakaway") {
    DWORD error = 0;
    // A job that forbids breakaway makes this start fail, so the error is written as a result and
    // not thrown.
    const PROCESS_INFORMATION started = start({"hang"}, false, CREATE_BREAKAWAY_FROM_JOB, error);
    write_all(Stream::out,
              error != 0 ? "refused " + std::to_string(error) : "broke away " + std::to_string(started.dwProcessId));
    // Never returns, so the branch needs no return value.
    hang();
  }
  if (step == "adopt") {
    // The right a process handle must carry to be named as a parent.
    const HANDLE parent = ::OpenProcess(PROCESS_CREATE_PROCESS, FALSE, static_cast<DWORD>(std::stoul(next())));
    if (parent == nullptr) throw std::runtime_error("adopt: cannot open the parent");
    const DWORD adopted = start_hanging_under(parent);
    if (adopted == 0) throw std::runtime_error("adopt: cannot start a process under it");
    write_all(Stream::out, std::to_string(adopted));
    return true;
  }
  if (step == "adopt-sibling") {
    DWORD error = 0;
    const PROCESS_INFORMATION first = start({"hang"}, false, 0, error);
    if (error != 0) throw std::runtime_error("adopt-sibling: cannot start the first");
    // start leaves its handles open for the caller, and the process handle serves here as the
    // parent without a lookup by pid.
    const DWORD second = start_hanging_under(first.hProcess);
    if (second == 0) throw std::runtime_error("adopt-sibling: cannot start the second");
    write_all(Stream::out, std::to_string(first.dwProcessId) + " " + std::to_string(second));
    return true;
  }
  return false;
}

}  // namespace run_child

int wmain(int argc, wchar_t** argv) {
  std::vector<std::string> arguments;
  for (int i = 0; i < argc; ++i) arguments.push_back(run_child::utf8(argv[i]));
  return run_child::run_steps(arguments);
}
