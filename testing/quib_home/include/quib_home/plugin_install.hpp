// A plugin install directory holding a copy of quib, and the manifest in a
// home naming a directory as the plugin's install path.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace handoff_integration {

// Copies `executable` into `dir` (which must exist) under its own file name,
// keeping its permissions (replacing a file there, mode and all), and returns
// the copy's path. No child process starts while the copy is written, so
// running it never fails with "text file busy". Throws std::system_error
// "failed to copy test binary: <error>" when the copy fails, and
// std::invalid_argument "executable path has no file name: PATH".
std::filesystem::path copy_quib_into(const std::filesystem::path& executable, const std::filesystem::path& dir);

// The installed-plugins manifest naming `install_dir` as the install path of
// the product's plugin, as one line of compact JSON. The path is escaped as
// a JSON string needs (backslash, double quote, control characters), so any
// path reads back as itself; other characters go in unchanged.
std::string manifest_json_for(const std::filesystem::path& install_dir);

// Writes manifest_json_for(`install_dir`) where quib reads it in `home`,
// creating the directories above it. Throws with the system's error.
void write_manifest(const std::filesystem::path& home, const std::filesystem::path& install_dir);

// Writes a whole file under a throw-away home, creating the directories above
// it. Throws with the system's error.
void write_home_file(const std::filesystem::path& file, std::string_view bytes);

}  // namespace handoff_integration
