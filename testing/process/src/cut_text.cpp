#include "cut_text.hpp"

namespace process::detail {

std::string cut_text(std::string text, std::size_t bound) {
  static constexpr std::string_view ellipsis = "...";
  if (text.size() <= bound) return text;
  if (bound < ellipsis.size()) return std::string(ellipsis.substr(0, bound));
  std::size_t end = bound - ellipsis.size();
  // A continuation byte (10xxxxxx) at the cut belongs to a sequence begun before it.
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0U) == 0x80U) --end;
  text.resize(end);
  return text.append(ellipsis);
}

}  // namespace process::detail
