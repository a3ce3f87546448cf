/*
 * Answers from the C library and /proc what this process was started with; the streams need no
 * preparation here.
 */
#include <cstdlib>
#include <system_error>

#include "environment.hpp"
#include "self_process.hpp"

namespace quib {

void prepare_standard_streams() {}

std::optional<std::string> environment_variable(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  // A variable set to nothing gives an empty string, not absent.
  return std::string(value);
}

std::optional<std::filesystem::path> running_executable() {
  std::error_code error;
  std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error || self.empty()) return std::nullopt;
  return self;
}

}  // namespace quib
