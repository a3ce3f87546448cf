// Stands in for another installed quib on Windows: prints the arguments the
// C runtime split from its command line (one per line, UTF-8), then the
// trampoline guard it was given, and ends with the exit code ECHO_EXIT_CODE
// names. With ECHO_PID_FILE it writes its process id there and waits to be
// ended from outside.
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>

#include "handoff/wide_text.hpp"

namespace {

std::string narrow(const wchar_t* text) {
  const std::wstring_view view(text);
  return handoff::utf8_from_utf16(std::u16string(view.begin(), view.end()));
}

std::wstring variable(const wchar_t* name) {
  wchar_t value[1024];
  const DWORD length = ::GetEnvironmentVariableW(name, value, 1024);
  if (length == 0 || length >= 1024) return L"";
  return std::wstring(value, length);
}

void write_out(const std::string& text) {
  DWORD written = 0;
  ::WriteFile(::GetStdHandle(STD_OUTPUT_HANDLE), text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

}  // namespace

int wmain(int argc, wchar_t* argv[]) {
  for (int index = 1; index < argc; ++index) write_out("arg:" + narrow(argv[index]) + "\n");
  write_out("guard:" + narrow(variable(L"QMT_TRAMPOLINE_GUARD").c_str()) + "\n");
  const std::wstring pid_file = variable(L"ECHO_PID_FILE");
  if (!pid_file.empty()) {
    const std::string pid = std::to_string(::GetCurrentProcessId());
    const HANDLE file = ::CreateFileW(pid_file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    DWORD written = 0;
    ::WriteFile(file, pid.data(), static_cast<DWORD>(pid.size()), &written, nullptr);
    ::CloseHandle(file);
    ::Sleep(INFINITE);
  }
  return static_cast<int>(std::wcstoul(variable(L"ECHO_EXIT_CODE").c_str(), nullptr, 0));
}
