// The throw-away home holding the host's per-user files that quib reads.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "sandbox.hpp"

namespace handoff_integration {

// Makes a sandbox holding .claude/plugins (with the manifest text, when
// given), .claude/settings.json and .claude/LIVE_AGENT_IDS.json. Throws on
// any failure, and then leaves nothing on disk.
Sandbox make_sandbox_home(std::optional<std::string_view> manifest);

// The host settings text naming the executable under test (backslashes as slashes).
std::string host_settings_text();

inline constexpr std::string_view agent_id_list_text = R"({"ids":[],"last_used":""})";

}  // namespace handoff_integration
