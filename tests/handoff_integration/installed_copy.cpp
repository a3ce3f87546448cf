/*
 * Builds a home and an install directory linked by a manifest, in either order of creation. Each
 * Sandbox local owns its directory, so a step that throws removes what was made before it; on
 * success ownership moves into the result.
 */
#include "installed_copy.hpp"

#include <optional>
#include <utility>

#include "files.hpp"
#include "handoff/target.hpp"
#include "install.hpp"
#include "sandbox_home.hpp"

namespace handoff_integration {

namespace {
constexpr std::string_view install_prefix = "quib-install-";
}

HomeWithInstall home_then_install() {
  Sandbox home = make_sandbox_home(std::nullopt);
  Sandbox install_dir{install_prefix};
  std::filesystem::path installed_copy = copy_cli_into(install_dir.root());
  write_file(handoff::manifest_path(home.root()), manifest_json_for(install_dir.root()));
  // Moving a Sandbox keeps its directory in place, so the path of the copy stays valid.
  return {std::move(home), std::move(install_dir), std::move(installed_copy)};
}

HomeWithInstall install_then_home() {
  Sandbox install_dir{install_prefix};
  std::filesystem::path installed_copy = copy_cli_into(install_dir.root());
  // The install directory has a random name, so it must exist before the manifest text can be
  // made.
  Sandbox home = make_sandbox_home(manifest_json_for(install_dir.root()));
  return {std::move(home), std::move(install_dir), std::move(installed_copy)};
}

}  // namespace handoff_integration
