#include "support/utf8.hpp"

#include <cstdint>

namespace support {

namespace {

constexpr std::string_view replacement = "\xEF\xBF\xBD";

struct LeadByte {
  std::size_t length;        // bytes in the whole sequence
  std::uint8_t second_low;   // allowed range of the second byte, which rules
  std::uint8_t second_high;  // out overlongs, surrogates and values past U+10FFFF
};

// The sequence a lead byte starts, or length 0 when it cannot start one.
LeadByte classify(std::uint8_t byte) {
  if (byte >= 0xC2 && byte <= 0xDF) return {2, 0x80, 0xBF};
  if (byte == 0xE0) return {3, 0xA0, 0xBF};
  if (byte == 0xED) return {3, 0x80, 0x9F};
  if (byte >= 0xE1 && byte <= 0xEF) return {3, 0x80, 0xBF};
  if (byte == 0xF0) return {4, 0x90, 0xBF};
  if (byte >= 0xF1 && byte <= 0xF3) return {4, 0x80, 0xBF};
  if (byte == 0xF4) return {4, 0x80, 0x8F};
  return {0, 0, 0};
}

}  // namespace

std::string decode_lossy(std::string_view bytes) {
  std::string text;
  text.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    const auto lead = static_cast<std::uint8_t>(bytes[i]);
    if (lead < 0x80) {
      text += static_cast<char>(lead);
      ++i;
      continue;
    }
    const LeadByte sequence = classify(lead);
    if (sequence.length == 0) {
      text += replacement;
      ++i;
      continue;
    }
    // Take as many bytes as still fit the sequence; the bytes taken before a
    // misfit form one maximal invalid subsequence and one replacement.
    std::size_t taken = 1;
    while (taken < sequence.length && i + taken < bytes.size()) {
      const auto next = static_cast<std::uint8_t>(bytes[i + taken]);
      const bool fits =
          taken == 1 ? (next >= sequence.second_low && next <= sequence.second_high) : (next >= 0x80 && next <= 0xBF);
      if (!fits) break;
      ++taken;
    }
    if (taken == sequence.length) {
      text.append(bytes.substr(i, taken));
    } else {
      text += replacement;
    }
    i += taken;
  }
  return text;
}

std::size_t sequence_length(std::string_view bytes) {
  if (bytes.empty()) return 0;
  const auto lead = static_cast<std::uint8_t>(bytes[0]);
  if (lead < 0x80) return 1;
  const LeadByte sequence = classify(lead);
  if (sequence.length == 0 || bytes.size() < sequence.length) return 0;
  const auto second = static_cast<std::uint8_t>(bytes[1]);
  if (second < sequence.second_low || second > sequence.second_high) return 0;
  for (std::size_t i = 2; i < sequence.length; ++i) {
    if (!is_continuation(static_cast<unsigned char>(bytes[i]))) return 0;
  }
  return sequence.length;
}

bool is_valid_utf8(std::string_view bytes) {
  while (!bytes.empty()) {
    const std::size_t length = sequence_length(bytes);
    if (length == 0) return false;
    bytes.remove_prefix(length);
  }
  return true;
}

}  // namespace support
