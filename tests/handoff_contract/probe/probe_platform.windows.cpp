// windows.h first: shellapi.h needs what it declares.
#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <shellapi.h>

#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <string_view>

#include "handoff/wide_text.hpp"
#include "probe_platform.hpp"

namespace probe {
namespace {

std::string narrow(std::wstring_view text) {
  return handoff::utf8_from_utf16(std::u16string(text.begin(), text.end()));
}

}  // namespace

void prepare_streams() { _setmode(_fileno(stdout), _O_BINARY); }

// The C runtime's narrow argv is in the ANSI code page: the wide command
// line, split the way the runtime splits it, keeps every character.
std::vector<std::string> arguments(int, char*[]) {
  int count = 0;
  wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  std::vector<std::string> result;
  for (int index = 1; index < count; ++index) result.push_back(narrow(wide[index]));
  ::LocalFree(wide);
  return result;
}

std::vector<std::string> environment() {
  std::vector<std::string> entries;
  wchar_t* block = ::GetEnvironmentStringsW();
  for (const wchar_t* entry = block; *entry != L'\0'; entry += std::wcslen(entry) + 1) {
    if (*entry != L'=') entries.push_back(narrow(entry));  // "=C:=C:\..." are the shell's, not variables
  }
  ::FreeEnvironmentStringsW(block);
  return entries;
}

std::uint64_t process_id() { return ::GetCurrentProcessId(); }

void die_abruptly() {
  ::TerminateProcess(::GetCurrentProcess(), 0xC000013Au);
  std::abort();  // not reached
}

}  // namespace probe
