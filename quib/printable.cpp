/*
 * Escapes control bytes one at a time; the path overload converts to UTF-8 and uses the same loop.
 */
#include "printable.hpp"

namespace quib {

std::string printable(std::string_view text) {
  std::string shown;
  shown.reserve(text.size());
  for (const char c : text) {
    // Where char is signed, UTF-8 bytes from 0x80 up would be negative and wrongly escaped.
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte != 0x7f) {
      shown += c;
    } else if (c == '\n') {
      shown += "\\n";
    } else if (c == '\r') {
      shown += "\\r";
    } else if (c == '\t') {
      shown += "\\t";
    } else {
      constexpr char digits[] = "0123456789abcdef";
      shown += "\\x";
      // High four bits first: 0x1b gives "1", then "b".
      shown += digits[byte >> 4];
      shown += digits[byte & 0xf];
    }
  }
  return shown;
}

std::string printable(const std::filesystem::path& path) {
  // The native bytes on POSIX, UTF-8 on Windows.
  const std::u8string text = path.u8string();
  return printable(std::string_view(reinterpret_cast<const char*>(text.data()), text.size()));
}

}  // namespace quib
