#include "support/text.hpp"

#include "support/utf8.hpp"

namespace support {

std::string path_text(const std::filesystem::path& path) { return decode_lossy(path.string()); }

bool contains(std::string_view text, std::string_view marker) { return text.find(marker) != std::string_view::npos; }

std::vector<std::string> split_at_nul(std::string_view text) {
  std::vector<std::string> pieces;
  while (!text.empty()) {
    const std::size_t end = text.find('\0');
    pieces.emplace_back(text.substr(0, end));
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return pieces;
}

std::string excerpt(std::string_view text, std::size_t bound) {
  if (text.size() <= bound) return std::string(text);
  // Both cuts fall on the first byte of a character, so neither piece holds
  // half of one: the head gives up the character it would split, so does the tail.
  std::size_t head_end = bound / 2;
  while (head_end > 0 && is_continuation(static_cast<unsigned char>(text[head_end]))) --head_end;
  std::size_t tail_start = text.size() - bound / 2;
  while (tail_start < text.size() && is_continuation(static_cast<unsigned char>(text[tail_start]))) ++tail_start;

  const std::string omission = "\n[... " + std::to_string(tail_start - head_end) + " bytes left out ...]\n";
  std::string out;
  out.reserve(head_end + omission.size() + (text.size() - tail_start));
  out.append(text.substr(0, head_end)).append(omission).append(text.substr(tail_start));
  return out;
}

}  // namespace support
