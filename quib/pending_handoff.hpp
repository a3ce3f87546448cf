// The installed copy of quib that this invocation should be handed off to.
#pragma once

#include <filesystem>
#include <optional>

#include "environment.hpp"

namespace quib {

// The install target named by the home's manifest, when it is an existing
// regular file other than the running executable. Absent without a home, when
// the running executable cannot be told (no way to rule out forwarding to
// ourselves), when the manifest names nothing usable, or when another user
// could have placed or changed the target (said once on standard error).
std::optional<std::filesystem::path> pending_handoff_target(const Environment& environment);

}  // namespace quib
