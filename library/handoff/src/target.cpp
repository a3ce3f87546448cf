#include "handoff/target.hpp"

#include <string>
#include <system_error>

#include <nlohmann/json.hpp>

#include "handoff/bounded_input.hpp"
#include "handoff/install_path.hpp"
#include "handoff/same_file.hpp"

namespace handoff {

std::filesystem::path manifest_path(const std::filesystem::path& home) {
  return home / ".claude" / "plugins" / "installed_plugins.json";
}

std::optional<std::filesystem::path> installed_target(const std::filesystem::path& manifest_file) {
  try {
    // The manifest is the host's file: a link to it is followed, but a FIFO,
    // a device or a huge file is no manifest.
    const auto text = read_regular_file(manifest_file, Links::follow);
    if (!std::holds_alternative<std::string>(text)) return std::nullopt;
    const auto manifest = parse_bounded_json(std::get<std::string>(text));
    if (!std::holds_alternative<nlohmann::json>(manifest)) return std::nullopt;
    const std::optional<std::string_view> install_dir = extract_install_path(std::get<nlohmann::json>(manifest));
    if (!install_dir) return std::nullopt;
    // A relative (or empty) install path would resolve against whatever
    // directory quib happens to run in; only an absolute one names an install.
    const std::filesystem::path directory{std::u8string(install_dir->begin(), install_dir->end())};
    if (!directory.is_absolute()) return std::nullopt;
    return directory / executable_name;
  } catch (...) {
    // A manifest we cannot read means no handoff, never a failed command.
    return std::nullopt;
  }
}

std::optional<std::filesystem::path> pending_target(const std::filesystem::path& home,
                                                    const std::filesystem::path& running_executable) {
  std::optional<std::filesystem::path> target = installed_target(manifest_path(home));
  if (!target) return std::nullopt;
  std::error_code error;
  if (!std::filesystem::is_regular_file(*target, error) || error) return std::nullopt;
  if (is_same_file(*target, running_executable)) return std::nullopt;
  return target;
}

}  // namespace handoff
