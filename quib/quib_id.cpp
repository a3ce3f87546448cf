#include "quib_id.hpp"

#include <string>

namespace quib {
namespace {

bool allowed(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-';
}

}  // namespace

Done check_quib_id(std::string_view id) {
  if (id.empty()) return Reason{"the quib id is empty"};
  if (id == "." || id == "..") return Reason{"the quib id must not be '" + std::string(id) + "'"};
  if (id.size() > max_quib_id_bytes) {
    return Reason{"the quib id is " + std::to_string(id.size()) + " bytes long; at most " +
                  std::to_string(max_quib_id_bytes) + " are allowed"};
  }
  for (const char c : id) {
    if (!allowed(c)) {
      const auto byte = static_cast<unsigned char>(c);
      // An unprintable byte is shown as its number.
      const std::string shown =
          (byte > 0x20 && byte < 0x7f) ? "'" + std::string(1, c) + "'" : "byte " + std::to_string(byte);
      return Reason{"the quib id may hold only ASCII letters, digits, '.', '_' and '-'; found " + shown};
    }
  }
  // It would read as an option wherever the id is passed on.
  if (id.front() == '-') return Reason{"the quib id must not begin with '-', got '" + std::string(id) + "'"};
  return {};
}

}  // namespace quib
