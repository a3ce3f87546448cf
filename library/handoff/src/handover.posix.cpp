/*
 * Replaces the running process with the target through execve, passing the target's path as
 * argument 0 and one changed variable; it returns only on failure, with the error text.
 */
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "handoff/exec_environment.hpp"
#include "handoff/handover.hpp"

namespace handoff {

std::string hand_over(const std::filesystem::path& target, const std::vector<std::string>& arguments,
                      std::string_view name, std::string_view value) {
  std::vector<std::string> argument_strings;
  argument_strings.push_back(target.string());
  argument_strings.insert(argument_strings.end(), arguments.begin(), arguments.end());
  std::vector<std::string> variables = environment_with(name, value);
  // Made only after the string vectors are complete, as the pointers lead into them.
  std::vector<char*> argument_block = null_terminated(argument_strings);
  std::vector<char*> variable_block = null_terminated(variables);

  ::execve(target.c_str(), argument_block.data(), variable_block.data());
  return std::strerror(errno);
}

}  // namespace handoff
