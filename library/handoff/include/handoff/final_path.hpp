// Windows: the path of an open file or directory, read back from its handle.
#pragma once

#include <filesystem>
#include <optional>

#include "handoff/native_handle.hpp"

namespace handoff {

// The normalised absolute path of what `handle` refers to (links and
// junctions resolved, drive-letter form, no "\\?\" prefix unless the path
// needs it); absent when the system cannot tell (see GetLastError()).
std::optional<std::filesystem::path> final_path_of(NativeHandle handle);

}  // namespace handoff
