#include "child_environment.hpp"

#include <algorithm>
#include <string_view>
#include <unordered_map>

namespace process::detail {
namespace {

std::string_view name_of(std::string_view entry) { return entry.substr(0, entry.find('=')); }

}  // namespace

std::vector<std::string> child_environment(const char* const* inherited,
                                           const std::vector<std::pair<std::string, std::string>>& added,
                                           const std::vector<std::string>& removed) {
  // Position in `added` of the value that wins for each name.
  std::unordered_map<std::string_view, std::size_t> last_value_of;
  for (std::size_t i = 0; i < added.size(); ++i) last_value_of[added[i].first] = i;

  std::vector<std::string> entries;
  if (inherited != nullptr) {
    for (const char* const* entry = inherited; *entry != nullptr; ++entry) {
      // Drop every inherited copy of an added name, so no duplicate can shadow it.
      const std::string_view name = name_of(*entry);
      if (last_value_of.contains(name)) continue;
      if (std::find(removed.begin(), removed.end(), name) != removed.end()) continue;
      entries.emplace_back(*entry);
    }
  }
  for (std::size_t i = 0; i < added.size(); ++i) {
    if (last_value_of.at(added[i].first) != i) continue;
    entries.push_back(added[i].first + '=' + added[i].second);
  }
  return entries;
}

}  // namespace process::detail
