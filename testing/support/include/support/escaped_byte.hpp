// A byte written out as a C escape, for texts that show bytes a reader (or
// a terminal) must not take as they are.
#pragma once

#include <string>

namespace support {

// "\xNN", NN the byte in two lower-case hex digits.
inline std::string escaped_byte(unsigned char byte) {
  static constexpr char digits[] = "0123456789abcdef";
  return {'\\', 'x', digits[byte >> 4], digits[byte & 0x0f]};
}

}  // namespace support
