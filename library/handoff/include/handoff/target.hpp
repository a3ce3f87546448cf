// The installed quib.exe that an invocation may be handed off to.
#pragma once

#include <filesystem>
#include <optional>

namespace handoff {

// The executable's file name inside an install directory.
inline constexpr const char* executable_name = "quib.exe";

// The manifest's place under a home directory.
std::filesystem::path manifest_path(const std::filesystem::path& home);

// A handoff is pending when the installed target is an existing regular file
// that is not `running_executable`. The installed target is the install
// directory joined with "quib.exe", when the manifest under `home` is a
// regular file within the input bound, parses as JSON nested within the bound
// and names an absolute install path; there is none otherwise (missing,
// unreadable, oversized or malformed manifest, or an empty or relative install
// path: that one would depend on the working directory). Reading the manifest
// never blocks, and a manifest that cannot be read is no error.
std::optional<std::filesystem::path> pending_target(const std::filesystem::path& home,
                                                    const std::filesystem::path& running_executable);

}  // namespace handoff
