/*
 * Turns Windows error codes into text and std::error_code values: common start failures become
 * generic errno codes, while the rest keep their number in a category whose messages come from
 * FormatMessageW.
 */
#include "windows_error.windows.hpp"

#include <memory>

#include "process/run.hpp"
#include "utf16.windows.hpp"

namespace process::detail {
namespace {

std::string system_text(DWORD code) {
  wchar_t* buffer = nullptr;
  // No insert arguments are passed, so placeholders such as %1 must stay in the text unexpanded.
  const DWORD length =
      ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  const std::unique_ptr<wchar_t, decltype(&::LocalFree)> owned(buffer, &::LocalFree);
  // A failed lookup leaves length 0 and a null buffer, which gives empty text and so the numbered
  // fallback below.
  std::wstring text(buffer != nullptr ? buffer : L"", length);
  while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L'.')) text.pop_back();
  return text.empty() ? "Windows error " + std::to_string(code) : narrow(text);
}

// Messages from the system's own table, which the standard library's
// system category does not read on this platform.
class WindowsCategory : public std::error_category {
 public:
  const char* name() const noexcept override { return "windows"; }
  std::string message(int code) const override { return system_text(static_cast<DWORD>(code)); }
};

}  // namespace

const std::error_category& windows_category() noexcept {
  // Error categories compare by address, so every caller must get this one object.
  static const WindowsCategory category;
  return category;
}

std::error_code windows_error_code(DWORD code) noexcept {
  switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_DIRECTORY: return std::make_error_code(std::errc::no_such_file_or_directory);
    case ERROR_ACCESS_DENIED: return std::make_error_code(std::errc::permission_denied);
    case ERROR_BAD_EXE_FORMAT:
    case ERROR_EXE_MACHINE_TYPE_MISMATCH: return std::make_error_code(std::errc::executable_format_error);
    case ERROR_FILENAME_EXCED_RANGE: return std::make_error_code(std::errc::filename_too_long);
    // The cast back to DWORD in message() restores codes above INT_MAX.
    default: return {static_cast<int>(code), windows_category()};
  }
}

void runner_fault(const std::string& what) {
  // Read first, because building the message calls the system and may overwrite the last error.
  const DWORD code = ::GetLastError();
  throw RunnerFault(what + ": " + windows_category().message(static_cast<int>(code)));
}

}  // namespace process::detail
