// Directories only their owner may change, whatever the umask.
#pragma once

#include <filesystem>

namespace support {

// Creates `path` and every missing directory above it, each given owner-only
// permissions explicitly: under a umask such as 002 a created directory
// would otherwise be writable by the group, and quib refuses what lies in a
// directory others could change. Existing directories are left as they are.
// Throws std::filesystem::filesystem_error carrying the system's error.
void create_private_directories(const std::filesystem::path& path);

}  // namespace support
