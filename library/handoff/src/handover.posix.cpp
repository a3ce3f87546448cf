#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "handoff/handover.hpp"

namespace handoff {

std::string hand_over(const std::filesystem::path& target, const std::vector<std::string>& arguments,
                      std::string_view name, std::string_view value) {
  std::vector<std::string> argument_strings;
  argument_strings.push_back(target.string());
  argument_strings.insert(argument_strings.end(), arguments.begin(), arguments.end());
  // This environment without `name`, then `name` once.
  std::vector<std::string> variables;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    const std::string_view text(*entry);
    const bool same_name = text.size() > name.size() && text.substr(0, name.size()) == name && text[name.size()] == '=';
    if (!same_name) variables.emplace_back(text);
  }
  variables.push_back(std::string(name) + "=" + std::string(value));

  std::vector<char*> argument_block;
  argument_block.reserve(argument_strings.size() + 1);
  for (std::string& text : argument_strings) argument_block.push_back(text.data());
  argument_block.push_back(nullptr);
  std::vector<char*> variable_block;
  variable_block.reserve(variables.size() + 1);
  for (std::string& text : variables) variable_block.push_back(text.data());
  variable_block.push_back(nullptr);

  ::execve(target.c_str(), argument_block.data(), variable_block.data());
  return std::strerror(errno);
}

}  // namespace handoff
