// Bytes of unknown origin as UTF-8 text: the one reading of UTF-8 that the
// tests, their fixtures and the harness's reports share.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace support {

// Reads bytes as UTF-8, replacing each maximal invalid subsequence with
// U+FFFD (REPLACEMENT CHARACTER); valid input comes back unchanged. Never fails.
std::string decode_lossy(std::string_view bytes);

// The length of the well-formed UTF-8 sequence at the start of `bytes`; 0
// when there is none (an empty input included).
std::size_t sequence_length(std::string_view bytes);

// True when decode_lossy() would give `bytes` back unchanged.
bool is_valid_utf8(std::string_view bytes);

// True when `byte` continues a multi-byte sequence rather than starting one.
constexpr bool is_continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

}  // namespace support
