/*
 * Passes the invocation on to another installed copy before any work is done here. The guard is
 * looked at first, so a copy that was itself forwarded to goes straight on with its work. Coming
 * back from hand_over means the handover failed, and the caller carries on.
 */
#include "startup_handoff.hpp"

#include <cstdio>
#include <iostream>

#include "handoff/handover.hpp"
#include "pending_handoff.hpp"
#include "printable.hpp"

namespace quib {

void trampoline_if_installed(const Environment& environment, const std::vector<std::string>& arguments) {
  if (environment.trampoline_guard) return;
  const std::optional<std::filesystem::path> target = pending_handoff_target(environment);
  if (!target) return;

  std::cerr << "HANDOFF: trampoline -> " << printable(*target) << '\n';
  // Anything still buffered would be lost when the process image is replaced.
  std::cout.flush();
  std::cerr.flush();
  std::fflush(nullptr);
  const std::string problem = handoff::hand_over(*target, arguments, trampoline_guard_variable, "1");

  std::cerr << "trampoline exec failed: " << problem << " (target " << printable(*target)
            << "); running here instead\n";
}

}  // namespace quib
