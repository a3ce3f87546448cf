/*
 * Resolves a path through std::filesystem::canonical, turning its error code into an empty
 * optional instead of an exception.
 */
#include <system_error>

#include "canonical_path.hpp"

namespace handoff {

std::optional<std::filesystem::path> canonical_path(const std::filesystem::path& path) {
  std::error_code error;
  std::filesystem::path canonical = std::filesystem::canonical(path, error);
  if (error) return std::nullopt;
  return canonical;
}

}  // namespace handoff
