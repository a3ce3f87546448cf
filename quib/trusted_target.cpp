#include <iostream>

#include "printable.hpp"
#include "trusted_target.hpp"

namespace quib {

bool trusted_for_handoff(const std::filesystem::path& target) {
  const Done trusted = check_trusted(target);
  if (trusted) return true;
  static bool told = false;
  if (!told) {
    std::cerr << "quib: not handing off to " << printable(target) << ": " << trusted.reason().message
              << "; running this copy\n";
    told = true;
  }
  return false;
}

}  // namespace quib
