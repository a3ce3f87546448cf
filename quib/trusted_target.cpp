/*
 * Turns the reason for a refusal into a plain no. The flag is shared by all targets, so a second,
 * different target is refused silently.
 */
#include <iostream>

#include "printable.hpp"
#include "trusted_target.hpp"

namespace quib {

bool trusted_for_handoff(const std::filesystem::path& target) {
  const std::optional<std::string> problem = untrusted_because(target);
  if (!problem) return true;
  static bool told = false;
  if (!told) {
    std::cerr << "quib: not handing off to " << printable(target) << ": " << *problem << "; running this copy\n";
    told = true;
  }
  return false;
}

}  // namespace quib
