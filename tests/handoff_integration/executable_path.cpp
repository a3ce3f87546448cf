/*
 * Hands out the path fixed by QUIB_UNDER_TEST, built on first use.
 */
#include "executable_path.hpp"

namespace handoff_integration {

const std::filesystem::path& executable_path() {
  static const std::filesystem::path path{QUIB_UNDER_TEST};
  return path;
}

}  // namespace handoff_integration
