// A path's canonical absolute form, by the platform's own facility.
#pragma once

#include <filesystem>
#include <optional>

namespace handoff {

// Absent when `path` names nothing that exists or cannot be opened.
std::optional<std::filesystem::path> canonical_path(const std::filesystem::path& path);

}  // namespace handoff
