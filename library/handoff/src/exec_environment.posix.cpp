/*
 * Builds the arrays that execve takes: environment_with copies this process's variables with one
 * replaced, and null_terminated exposes strings as a char* array without copying them.
 */
#include "handoff/exec_environment.hpp"

#include <unistd.h>

namespace handoff {

std::vector<std::string> environment_with(std::string_view name, std::string_view value) {
  std::vector<std::string> entries;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    const std::string_view text(*entry);
    const bool same_name = text.size() > name.size() && text.substr(0, name.size()) == name && text[name.size()] == '=';
    if (!same_name) entries.emplace_back(text);
  }
  std::string added(name);
  added += '=';
  added += value;
  entries.push_back(std::move(added));
  return entries;
}

std::vector<char*> null_terminated(std::vector<std::string>& strings) {
  std::vector<char*> pointers;
  pointers.reserve(strings.size() + 1);
  // These point into `strings`, which must outlive the result and stay unchanged.
  for (std::string& text : strings) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

}  // namespace handoff
