/*
 * Reads variables and the executable's path through the wide Windows calls and converts names and
 * values between UTF-8 and UTF-16.
 */
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>

#include "environment.hpp"
#include "handoff/wide_text.hpp"
#include "self_process.hpp"

namespace quib {
namespace {

std::string narrow(std::wstring_view text) {
  return handoff::utf8_from_utf16(std::u16string(text.begin(), text.end()));
}

std::wstring wide(std::string_view text) {
  const std::u16string utf16 = handoff::utf16_from_utf8(text);
  return std::wstring(utf16.begin(), utf16.end());
}

}  // namespace

void prepare_standard_streams() {
  for (std::FILE* stream : {stdin, stdout, stderr}) _setmode(_fileno(stream), _O_BINARY);
}

std::optional<std::string> environment_variable(const char* name) {
  const std::wstring wide_name = wide(name);
  ::SetLastError(ERROR_SUCCESS);
  // Without a buffer the call returns the size including the terminator, with one the length
  // without it: for "abc" first 4, then 3, which is why the value is cut afterwards.
  const DWORD needed = ::GetEnvironmentVariableW(wide_name.c_str(), nullptr, 0);
  if (needed == 0) {
    if (::GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
    return std::string();
  }
  std::wstring value(needed, L'\0');
  const DWORD length = ::GetEnvironmentVariableW(wide_name.c_str(), value.data(), needed);
  value.resize(length);
  return narrow(value);
}

std::optional<std::filesystem::path> running_executable() {
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0) return std::nullopt;
    if (length < buffer.size()) {
      buffer.resize(length);
      return std::filesystem::path(buffer);
    }
    // A length equal to the buffer size means the path was cut off, so the buffer doubles from 260
    // up to 33280, the first size past this limit, before giving up.
    if (buffer.size() >= 32768) return std::nullopt;
    buffer.resize(buffer.size() * 2);
  }
}

}  // namespace quib
