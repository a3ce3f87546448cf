#include "pending_handoff.hpp"

#include "handoff/target.hpp"

namespace quib {

std::optional<std::filesystem::path> pending_handoff_target(const Environment& environment) {
  if (!environment.home) return std::nullopt;
  const std::optional<std::filesystem::path> self = running_executable();
  if (!self) return std::nullopt;
  try {
    return handoff::pending_target(*environment.home, *self);
  } catch (...) {
    // Deciding about a handoff must never stop the command itself.
    return std::nullopt;
  }
}

}  // namespace quib
