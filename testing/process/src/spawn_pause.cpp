// The gate between starting children and writing executables, and
// SpawnPause, the public hold on it.
#include "process/spawn_pause.hpp"

#include "spawn_gate.hpp"

namespace process {

namespace detail {

std::shared_mutex& spawn_gate() {
  static std::shared_mutex gate;
  return gate;
}

}  // namespace detail

SpawnPause::SpawnPause() : lock_(detail::spawn_gate()) {}

}  // namespace process
