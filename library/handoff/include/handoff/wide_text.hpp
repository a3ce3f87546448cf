// UTF-8 inside, UTF-16 at the Windows API boundary. Plain code, so it is
// built and tested on every platform.
#pragma once

#include <string>
#include <string_view>

namespace handoff {

// `text` as UTF-16; an invalid UTF-8 sequence becomes U+FFFD.
std::u16string utf16_from_utf8(std::string_view text);

// `text` as UTF-8; an unpaired surrogate becomes U+FFFD.
std::string utf8_from_utf16(std::u16string_view text);

}  // namespace handoff
