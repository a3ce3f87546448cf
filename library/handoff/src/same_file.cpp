#include "handoff/same_file.hpp"

#include "canonical_path.hpp"

namespace handoff {

namespace {

bool is_separator(char c) { return c == '/' || c == '\\'; }

// The path's bytes: UTF-8 on Windows, the native bytes unchanged on POSIX.
std::string text_of(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

}  // namespace

std::vector<std::string> path_components(const std::string& path) {
  std::vector<std::string> components;
  std::size_t i = 0;
  if (i < path.size() && is_separator(path[i])) {
    // The root, however many separators spell it.
    components.emplace_back(1, path[i]);
    while (i < path.size() && is_separator(path[i])) ++i;
  }
  while (i < path.size()) {
    std::size_t end = i;
    while (end < path.size() && !is_separator(path[end])) ++end;
    std::string name = path.substr(i, end - i);
    if (name != "." || components.empty()) components.push_back(std::move(name));
    i = end;
    while (i < path.size() && is_separator(path[i])) ++i;
  }
  // "/" and "\" are the same root.
  if (!components.empty() && components.front().size() == 1 && is_separator(components.front()[0])) {
    components.front() = "/";
  }
  return components;
}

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
