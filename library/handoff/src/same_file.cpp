#include "handoff/same_file.hpp"

#include <system_error>

namespace handoff {

namespace {

bool is_separator(char c) { return c == '/' || c == '\\'; }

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
    if (path_components(a.native()) == path_components(b.native())) return true;

    std::error_code error;
    const std::filesystem::path canonical_a = std::filesystem::canonical(a, error);
    if (error) return false;
    const std::filesystem::path canonical_b = std::filesystem::canonical(b, error);
    if (error) return false;
    return path_components(canonical_a.native()) == path_components(canonical_b.native());
  } catch (...) {
    // Only allocation can throw here; an answer we cannot compute is "no".
    return false;
  }
}

}  // namespace handoff
