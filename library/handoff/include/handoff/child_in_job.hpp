// Windows: a child that shares our standard streams and dies with us.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace handoff {

// Starts `target` with `arguments` (argv[1..]) and this environment with
// `name` set to `value`, inheriting our three standard handles and no other,
// inside a new Job Object with kill-on-close (so it and everything it starts
// end when we do), and waits for it. Gives its exit code, or the system's
// words for why it could not be started.
std::variant<std::uint32_t, std::string> run_child_in_job(const std::filesystem::path& target,
                                                          const std::vector<std::string>& arguments,
                                                          std::string_view name, std::string_view value);

// The system's words for a Windows error code, in UTF-8 without a trailing
// line break.
std::string windows_error_text(std::uint32_t error);

}  // namespace handoff
