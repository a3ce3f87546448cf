// An install directory holding a copy of quib, and the manifest naming it.
#pragma once

#include <filesystem>
#include <string>

namespace handoff_integration {

// Copies the executable under test into `dir` (which must exist) under its
// own file name, keeping its permissions, and returns the copy's path. Ends
// the case with "failed to copy test binary: <error>" when the copy fails.
std::filesystem::path copy_cli_into(const std::filesystem::path& dir);

// The same, for any executable; what copy_cli_into runs.
std::filesystem::path copy_executable_into(const std::filesystem::path& executable,
                                           const std::filesystem::path& dir);

// The manifest text naming `install_dir` as the install path of the
// product's plugin, with the path's backslashes doubled and nothing else escaped.
std::string manifest_json_for(const std::filesystem::path& install_dir);

}  // namespace handoff_integration
