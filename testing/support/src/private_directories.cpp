/*
 * Creates a directory path from the top down, restricting each level it makes itself.
 */
#include "support/private_directories.hpp"

namespace support {

void create_private_directories(const std::filesystem::path& path) {
  if (path.empty() || std::filesystem::is_directory(path)) return;
  create_private_directories(path.parent_path());
  // False when the directory turned up in the meantime, which then keeps its permissions.
  if (std::filesystem::create_directory(path)) {
    std::filesystem::permissions(path, std::filesystem::perms::owner_all, std::filesystem::perm_options::replace);
  }
}

}  // namespace support
