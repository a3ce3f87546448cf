/*
 * Walks a parsed plugin manifest from "plugins" through plugin_key to its first record's
 * "installPath", and gives up with nullopt at the first missing or wrongly typed step.
 */
#include "handoff/install_path.hpp"

#include <nlohmann/json.hpp>

namespace handoff {

std::optional<std::string_view> extract_install_path(const nlohmann::json& manifest) {
  if (!manifest.is_object()) return std::nullopt;
  const auto plugins = manifest.find("plugins");
  if (plugins == manifest.end() || !plugins->is_object()) return std::nullopt;

  const auto records = plugins->find(plugin_key);
  if (records == plugins->end() || !records->is_array() || records->empty()) return std::nullopt;

  // Only the first install record counts, whatever later ones hold.
  const nlohmann::json& first = records->front();
  if (!first.is_object()) return std::nullopt;
  const auto install_path = first.find("installPath");
  if (install_path == first.end() || !install_path->is_string()) return std::nullopt;

  // A view into `manifest`, valid only while that string lives unchanged.
  return std::string_view(install_path->get_ref<const nlohmann::json::string_t&>());
}

}  // namespace handoff
