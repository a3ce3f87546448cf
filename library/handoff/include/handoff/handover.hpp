// Handing this invocation over to another executable.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace handoff {

// Runs `target` in place of this process: `arguments` (argv[1..]), this
// process's environment with `name` set to `value`, the same standard
// streams. POSIX replaces the process image (exec). Windows has no exec: the
// target runs as our child in a Job Object that kills it when we end, we
// wait for it and end with its exit code. Returns only when the target could
// not be started, with the system's words for why. Flush buffered output
// before calling: nothing buffered survives.
std::string hand_over(const std::filesystem::path& target, const std::vector<std::string>& arguments,
                      std::string_view name, std::string_view value);

}  // namespace handoff
