// The child the Windows runner tests start: one mode per behaviour a run
// must handle. Arguments arrive split by the C runtime (wmain), as any
// program's do. Texts are written as UTF-8.
//
//   args ARG...            writes each argument followed by a NUL byte
//   env NAME...            writes NAME=value or NAME unset, one a line
//   env-names              writes the names of the environment block in its order
//   cwd                    writes the working directory
//   exit CODE              ends with CODE
//   write OUT ERR          writes OUT to stdout and ERR to stderr
//   flood BYTES            writes BYTES bytes to each stream, interleaved
//   stdin                  writes how many bytes standard input gave before its end
//   handle VALUE           writes "usable" when VALUE names a handle it has, else "not usable"
//   sleep MS               sleeps
//   leave MODE             starts `run_child sleep 60000` (inheriting its outputs
//                          when MODE is holding, nothing when detached), writes
//                          its pid and ends
//   breakaway              starts `run_child sleep 60000` with CREATE_BREAKAWAY_FROM_JOB,
//                          writes "refused ERROR" or "broke away PID", then sleeps
//   adopt PID              starts `run_child sleep 60000` with process PID named as
//                          its parent, writes its pid and ends
//   adopt-sibling          starts `run_child sleep 60000`, then another with the
//                          first named as its parent, writes both pids and ends
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <string>
#include <vector>

namespace {

void write(HANDLE to, const std::string& bytes) {
  DWORD written = 0;
  std::size_t done = 0;
  while (done < bytes.size() &&
         ::WriteFile(to, bytes.data() + done, static_cast<DWORD>(bytes.size() - done), &written, nullptr)) {
    done += written;
  }
}

void out(const std::string& bytes) { write(::GetStdHandle(STD_OUTPUT_HANDLE), bytes); }

std::string utf8(const std::wstring& text) {
  if (text.empty()) return {};
  const int size =
      ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  std::string bytes(static_cast<std::size_t>(size), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), bytes.data(), size, nullptr, nullptr);
  return bytes;
}

std::wstring self() {
  std::wstring path(32768, L'\0');
  path.resize(::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size())));
  return path;
}

// Starts `run_child sleep 60000`; the process handle, or null with the error in `error`.
PROCESS_INFORMATION start_sleeper(bool inherit, DWORD flags, DWORD& error) {
  std::wstring line = L"\"" + self() + L"\" sleep 60000";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  // Without handles of its own it would get copies of ours all the same.
  startup.dwFlags = STARTF_USESTDHANDLES;
  if (inherit) {
    startup.hStdInput = ::GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = ::GetStdHandle(STD_OUTPUT_HANDLE);
    startup.hStdError = ::GetStdHandle(STD_ERROR_HANDLE);
  }
  PROCESS_INFORMATION started{};
  error = 0;
  if (!::CreateProcessW(nullptr, line.data(), nullptr, nullptr, inherit ? TRUE : FALSE, flags, nullptr, nullptr,
                        &startup, &started)) {
    error = ::GetLastError();
  }
  return started;
}

// Starts `run_child sleep 60000` with `parent` named as its parent (it
// joins that process's jobs, not ours); its pid, or 0.
DWORD start_sleeper_under(HANDLE parent) {
  std::wstring line = L"\"" + self() + L"\" sleep 60000";
  SIZE_T size = 0;
  ::InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
  std::vector<char> storage(size);
  auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage.data());
  if (!::InitializeProcThreadAttributeList(list, 1, 0, &size) ||
      !::UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_PARENT_PROCESS, &parent, sizeof parent, nullptr,
                                   nullptr)) {
    return 0;
  }
  STARTUPINFOEXW startup{};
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

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 2) return 100;
  const std::wstring mode = argv[1];
  if (mode == L"args") {
    for (int i = 2; i < argc; ++i) out(utf8(argv[i]) + std::string(1, '\0'));
  } else if (mode == L"env") {
    for (int i = 2; i < argc; ++i) {
      std::wstring value(32767, L'\0');
      const DWORD size = ::GetEnvironmentVariableW(argv[i], value.data(), static_cast<DWORD>(value.size()));
      value.resize(size);
      out(utf8(argv[i]) + (size == 0 && ::GetLastError() == ERROR_ENVVAR_NOT_FOUND ? " unset" : "=" + utf8(value)) +
          "\n");
    }
  } else if (mode == L"env-names") {
    const wchar_t* block = ::GetEnvironmentStringsW();
    for (const wchar_t* entry = block; *entry != L'\0'; entry += std::wcslen(entry) + 1) {
      const std::wstring text(entry);
      out(utf8(text.substr(0, text.find(L'=', 1))) + "\n");
    }
  } else if (mode == L"cwd") {
    std::wstring directory(32768, L'\0');
    directory.resize(::GetCurrentDirectoryW(static_cast<DWORD>(directory.size()), directory.data()));
    out(utf8(directory));
  } else if (mode == L"exit" && argc == 3) {
    return static_cast<int>(std::wcstoul(argv[2], nullptr, 10));
  } else if (mode == L"write" && argc == 4) {
    out(utf8(argv[2]));
    write(::GetStdHandle(STD_ERROR_HANDLE), utf8(argv[3]));
  } else if (mode == L"flood" && argc == 3) {
    const std::size_t total = std::wcstoull(argv[2], nullptr, 10);
    const std::string block(4096, 'o');
    const std::string error_block(4096, 'e');
    for (std::size_t done = 0; done < total; done += block.size()) {
      const std::size_t size = std::min(block.size(), total - done);
      out(block.substr(0, size));
      write(::GetStdHandle(STD_ERROR_HANDLE), error_block.substr(0, size));
    }
  } else if (mode == L"stdin") {
    char buffer[4096];
    DWORD got = 0;
    std::size_t total = 0;
    while (::ReadFile(::GetStdHandle(STD_INPUT_HANDLE), buffer, sizeof buffer, &got, nullptr) && got > 0) total += got;
    out(std::to_string(total));
  } else if (mode == L"handle" && argc == 3) {
    const auto value = static_cast<std::uintptr_t>(std::wcstoull(argv[2], nullptr, 10));
    DWORD flags = 0;
    out(::GetHandleInformation(reinterpret_cast<HANDLE>(value), &flags) ? "usable" : "not usable");
  } else if (mode == L"sleep" && argc == 3) {
    ::Sleep(static_cast<DWORD>(std::wcstoul(argv[2], nullptr, 10)));
  } else if (mode == L"leave" && argc == 3) {
    DWORD error = 0;
    const PROCESS_INFORMATION started = start_sleeper(std::wstring(argv[2]) == L"holding", 0, error);
    if (error != 0) return 101;
    out(std::to_string(started.dwProcessId));
  } else if (mode == L"breakaway") {
    DWORD error = 0;
    const PROCESS_INFORMATION started = start_sleeper(false, CREATE_BREAKAWAY_FROM_JOB, error);
    out(error != 0 ? "refused " + std::to_string(error) : "broke away " + std::to_string(started.dwProcessId));
    ::Sleep(60000);
  } else if (mode == L"adopt" && argc == 3) {
    const HANDLE parent = ::OpenProcess(PROCESS_CREATE_PROCESS, FALSE, std::wcstoul(argv[2], nullptr, 10));
    if (parent == nullptr) return 102;
    const DWORD adopted = start_sleeper_under(parent);
    if (adopted == 0) return 101;
    out(std::to_string(adopted));
  } else if (mode == L"adopt-sibling") {
    DWORD error = 0;
    const PROCESS_INFORMATION first = start_sleeper(false, 0, error);
    if (error != 0) return 101;
    const DWORD second = start_sleeper_under(first.hProcess);
    if (second == 0) return 101;
    out(std::to_string(first.dwProcessId) + " " + std::to_string(second));
  } else {
    return 100;
  }
  return 0;
}
