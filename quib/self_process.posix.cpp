#include <cstdlib>
#include <system_error>

#include "environment.hpp"
#include "self_process.hpp"

namespace quib {

void prepare_standard_streams() {}

std::vector<std::string> command_arguments(int argc, char* argv[]) {
  std::vector<std::string> arguments;
  for (int index = 1; index < argc; ++index) arguments.emplace_back(argv[index]);
  return arguments;
}

std::optional<std::string> environment_variable(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

std::optional<std::filesystem::path> running_executable() {
  std::error_code error;
  std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error || self.empty()) return std::nullopt;
  return self;
}

}  // namespace quib
