/*
 * Converts text between UTF-8 and UTF-16 by asking Windows for the needed length first, then
 * filling a string of exactly that size. Input longer than INT_MAX units throws on the way to
 * UTF-16 and gives an empty string on the way back.
 */
#include "utf16.windows.hpp"

#include <windows.h>

#include <climits>
#include <stdexcept>
#include <string>

namespace process::detail {

std::wstring widen(std::string_view text, std::string_view what) {
  // Windows refuses a length of 0, so empty text would be reported below as invalid UTF-8.
  if (text.empty()) return {};
  if (text.size() > INT_MAX) throw std::invalid_argument(std::string(what) + " is too long");
  const int length = static_cast<int>(text.size());
  const int needed = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), length, nullptr, 0);
  if (needed <= 0) throw std::invalid_argument(std::string(what) + " is not valid UTF-8");
  std::wstring wide(static_cast<std::size_t>(needed), L'\0');
  ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), length, wide.data(), needed);
  return wide;
}

std::string narrow(std::wstring_view text) {
  if (text.empty() || text.size() > INT_MAX) return {};
  const int length = static_cast<int>(text.size());
  const int needed = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), length, nullptr, 0, nullptr, nullptr);
  if (needed <= 0) return {};
  std::string bytes(static_cast<std::size_t>(needed), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text.data(), length, bytes.data(), needed, nullptr, nullptr);
  return bytes;
}

}  // namespace process::detail
