// Where the installed-plugins manifest says the product's plugin lives.
#pragma once

#include <optional>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace handoff {

// The plugin key whose install path the lookup reads.
inline constexpr std::string_view plugin_key = "qmt@dorvix";

// The "installPath" of the first install record of `plugin_key` in a parsed
// manifest, borrowed from `manifest`; absent for every other shape of
// document. Never throws and never looks at the file system.
std::optional<std::string_view> extract_install_path(const nlohmann::json& manifest);

}  // namespace handoff
