// Relaying a poll to another installed quib that runs as our child.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace quib {

// Starts `target` with `arguments` (argv[1..]) and this environment plus
// QUIB_HANDOFF_CHILD=1, sharing our standard streams, and waits. On POSIX it
// passes SIGINT and SIGTERM on to it and gives its exit code, or 128 + the
// signal that ended it; on Windows the child runs in a Job Object that ends
// it with us, gets console events itself, and its exit code is given as it
// is. Absent when it could not be started; the reason is on stderr.
std::optional<int> relay_to(const std::filesystem::path& target, const std::vector<std::string>& arguments);

}  // namespace quib
