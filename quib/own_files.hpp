// Quib's own files and directories under the product home. Anyone may have
// put something in their place, so they are made and opened relative to a
// directory descriptor and never through a symbolic link: nothing outside the
// product home is read, made or changed through a planted link.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "unique_fd.hpp"

namespace quib {

enum class Create { no, yes };

struct OpenProblem {
  bool missing = false;  // nothing there (only reported when not asked to create)
  std::string message;   // for the user: the path and the reason
};

// A directory descriptor or why there is none.
using DirectoryOrProblem = std::variant<UniqueFd, OpenProblem>;

// The product home itself, made with its parents if missing. It is the
// user's choice of place, so a link to it is followed.
DirectoryOrProblem open_product_home(const std::filesystem::path& path, Create create);

// `name` in `parent` (shown to the user as `shown`), made first if asked. A
// symbolic link or anything but a directory is refused.
DirectoryOrProblem open_own_directory(int parent, const char* name, const std::filesystem::path& shown, Create create);

// Replaces `name` in `directory` with `content` so that readers see the old
// bytes or the new ones: a temporary file next to it, then a rename. A
// symbolic link in its place is refused. Returns the problem, if any.
std::optional<std::string> replace_own_file(int directory, const char* name, const std::filesystem::path& shown,
                                            std::string_view content);

// Makes sure `name` in `directory` is a regular file, creating it empty; an
// existing one is left as it is. A link or anything else is refused.
std::optional<std::string> ensure_own_marker(int directory, const char* name, const std::filesystem::path& shown);

}  // namespace quib
