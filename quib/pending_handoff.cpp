/*
 * Looks up the handoff target and drops it unless trusted_for_handoff accepts it. The checks run
 * in order, and an absent home, executable path or target, or an exception during the lookup,
 * gives nullopt.
 */
#include "pending_handoff.hpp"

#include "handoff/target.hpp"
#include "trusted_target.hpp"

namespace quib {

std::optional<std::filesystem::path> pending_handoff_target(const Environment& environment) {
  if (!environment.home) return std::nullopt;
  const std::optional<std::filesystem::path> self = running_executable();
  if (!self) return std::nullopt;
  try {
    std::optional<std::filesystem::path> target = handoff::pending_target(*environment.home, *self);
    if (target && !trusted_for_handoff(*target)) return std::nullopt;
    return target;
  } catch (...) {
    // Deciding about a handoff must never stop the command itself.
    return std::nullopt;
  }
}

}  // namespace quib
