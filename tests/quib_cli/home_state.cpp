/*
 * Prepares links and waiting listeners on disk before quib starts. Both helpers take finished
 * paths, so the caller derives them from the home first.
 */
#include "home_state.hpp"

#include "quib_cli.hpp"
#include "quib_home/plugin_install.hpp"
#include "quib_home/quib_layout.hpp"

namespace quib_cli_test {

using handoff_integration::write_home_file;

void link_to(const std::filesystem::path& link, const std::filesystem::path& target) {
  // create_symlink makes no parent directories and throws if the link already exists; the target
  // itself need not exist.
  std::filesystem::create_directories(link.parent_path());
  std::filesystem::create_symlink(target, link);
}

void seed_waiting_listener(const std::filesystem::path& dir) {
  write_home_file(quib_layout::inbox_dir(dir) / "go.msg", "");
  write_home_file(quib_layout::ready_marker(dir), "");
}

}  // namespace quib_cli_test
