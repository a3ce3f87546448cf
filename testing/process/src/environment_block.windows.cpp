/*
 * Builds the environment text for a child by reading this process's own block into name and value
 * pairs, editing that list and writing it back out. Removal, replacement and sorting all compare
 * names through one helper, so they agree on which names are equal.
 */
#include "environment_block.windows.hpp"

#include <windows.h>

#include <algorithm>
#include <memory>
#include <string_view>
#include <vector>

#include "utf16.windows.hpp"

namespace process::detail {
namespace {

struct Variable {
  std::wstring name;
  std::wstring value;
};

// Windows compares names ordinally, ignoring case. A name may begin with '='
// (the per-drive directories "=C:"), so the first '=' after it ends the name.
std::wstring_view name_of(std::wstring_view entry) {
  // Searching from index 1 skips a leading '=': "=C:=C:\dir" gives "=C:", and "PATH=x" gives
  // "PATH". An entry with no further '=' is all name.
  const std::size_t equals = entry.find(L'=', 1);
  return entry.substr(0, equals == std::wstring_view::npos ? entry.size() : equals);
}

// CompareStringOrdinal answers 1, 2 or 3 for less, equal or greater; taking away CSTR_EQUAL (2)
// turns that into -1, 0 or 1.
int compare_names(std::wstring_view a, std::wstring_view b) {
  return ::CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(), static_cast<int>(b.size()), TRUE) -
         CSTR_EQUAL;
}

std::vector<Variable> inherited() {
  std::vector<Variable> variables;
  const std::unique_ptr<wchar_t, decltype(&::FreeEnvironmentStringsW)> block(::GetEnvironmentStringsW(),
                                                                             &::FreeEnvironmentStringsW);
  if (!block) return variables;
  for (const wchar_t* entry = block.get(); *entry != L'\0';) {
    const std::wstring_view text(entry);
    const std::wstring_view name = name_of(text);
    const std::wstring_view value = name.size() < text.size() ? text.substr(name.size() + 1) : std::wstring_view{};
    variables.push_back(Variable{std::wstring(name), std::wstring(value)});
    // Steps over the entry and its NUL; an empty entry there ends the block.
    entry += text.size() + 1;
  }
  return variables;
}

}  // namespace

std::wstring environment_block(const Command& command) {
  std::vector<Variable> variables = inherited();
  const auto drop = [&](std::wstring_view name) {
    std::erase_if(variables, [&](const Variable& v) { return compare_names(v.name, name) == 0; });
  };
  // Removals come first, so a name both removed and added still reaches the child.
  for (const std::string& name : command.removed_environment) drop(widen(name, "an environment variable name"));
  for (const auto& [name, value] : command.added_environment) {
    std::wstring wide_name = widen(name, "an environment variable name");
    // Dropping before appending leaves one entry per added name: an inherited "Path" gives way to
    // an added "PATH".
    drop(wide_name);
    variables.push_back(Variable{std::move(wide_name), widen(value, "the value of environment variable " + name)});
  }
  std::stable_sort(variables.begin(), variables.end(),
                   [](const Variable& a, const Variable& b) { return compare_names(a.name, b.name) < 0; });

  std::wstring block;
  for (const Variable& variable : variables) {
    block += variable.name;
    block += L'=';
    block += variable.value;
    block += L'\0';
  }
  if (variables.empty()) block += L'\0';  // an empty block is two NULs too
  block += L'\0';
  return block;
}

}  // namespace process::detail
