// Bytes of unknown origin as UTF-8 text.
#pragma once

#include <string>
#include <string_view>

namespace harness {

// Reads bytes as UTF-8, replacing each maximal invalid subsequence with
// U+FFFD (REPLACEMENT CHARACTER); valid input comes back unchanged. Never fails.
std::string decode_lossy(std::string_view bytes);

}  // namespace harness
