#include "handoff/same_file.hpp"

#include <string>
#include <utility>
#include <vector>

#include "canonical_path.hpp"

namespace handoff {

namespace {

bool is_separator(char c) { return c == '/' || c == '\\'; }

// The path's bytes: UTF-8 on Windows, the native bytes unchanged on POSIX.
std::string text_of(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

// Where paths begin with a prefix (a drive or a share), as on Windows.
constexpr bool paths_have_prefixes = std::filesystem::path::preferred_separator == L'\\';

// The end of the name that starts at `i`.
std::size_t name_end(const std::string& path, std::size_t i) {
  while (i < path.size() && !is_separator(path[i])) ++i;
  return i;
}

// The prefix at the start of `path`, "/" for each separator in it, and where
// it ends; nothing when the path has none. A prefix is a drive ("C:") or a
// share ("\\server\share"): "C:" alone names the drive's current directory,
// not its root, and "\\srv\share" is another machine's, not "\srv".
std::pair<std::string, std::size_t> prefix_of(const std::string& path) {
  if (!paths_have_prefixes) return {};
  const auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
  if (path.size() >= 2 && letter(path[0]) && path[1] == ':') return {path.substr(0, 2), 2};
  if (path.size() < 3 || !is_separator(path[0]) || !is_separator(path[1]) || is_separator(path[2])) return {};
  const std::size_t server_end = name_end(path, 2);
  std::string prefix = "//" + path.substr(2, server_end - 2);
  std::size_t i = server_end;
  while (i < path.size() && is_separator(path[i])) ++i;
  const std::size_t share_end = name_end(path, i);
  if (share_end > i) prefix += "/" + path.substr(i, share_end - i);
  return {std::move(prefix), share_end};
}

// Splits a path into components: a prefix where the platform has them, a
// root ("/" or "\"), then the names between separators.
std::vector<std::string> path_components(const std::string& path) {
  std::vector<std::string> components;
  auto [prefix, i] = prefix_of(path);
  if (!prefix.empty()) components.push_back(std::move(prefix));
  if (i < path.size() && is_separator(path[i])) {
    // The root, however many separators spell it; "/" and "\" are one root.
    components.emplace_back("/");
    while (i < path.size() && is_separator(path[i])) ++i;
  }
  while (i < path.size()) {
    const std::size_t end = name_end(path, i);
    std::string name = path.substr(i, end - i);
    if (name != "." || components.empty()) components.push_back(std::move(name));
    i = end;
    while (i < path.size() && is_separator(path[i])) ++i;
  }
  return components;
}

}  // namespace

bool is_same_file(const std::filesystem::path& a, const std::filesystem::path& b) noexcept {
  try {
    if (path_components(text_of(a)) == path_components(text_of(b))) return true;

    const std::optional<std::filesystem::path> canonical_a = canonical_path(a);
    if (!canonical_a) return false;
    const std::optional<std::filesystem::path> canonical_b = canonical_path(b);
    if (!canonical_b) return false;
    return path_components(text_of(*canonical_a)) == path_components(text_of(*canonical_b));
  } catch (...) {
    // Only allocation can throw here; an answer we cannot compute is "no".
    return false;
  }
}

}  // namespace handoff
