// The lock between starting children (shared) and writing executables (exclusive).
#pragma once

#include <shared_mutex>

namespace process::detail {

std::shared_mutex& spawn_gate();

}  // namespace process::detail
