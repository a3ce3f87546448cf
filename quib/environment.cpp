#include "environment.hpp"

#include <cstdlib>
#include <string_view>
#include <system_error>

namespace quib {
namespace {

std::optional<std::string> variable(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') return std::nullopt;
  return std::string(value);
}

bool flag(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && std::string_view(value) == "1";
}

}  // namespace

Environment read_environment() {
  Environment environment;
  if (auto home = variable("HOME")) {
    environment.home = std::filesystem::path(*home);
  } else if (auto profile = variable("USERPROFILE")) {
    environment.home = std::filesystem::path(*profile);
  }
  if (auto product_home = variable("QMT_HOME")) {
    environment.product_home = std::filesystem::path(*product_home);
  } else if (environment.home) {
    environment.product_home = *environment.home / ".qmt";
  }
  environment.trampoline_guard = flag(trampoline_guard_variable);
  environment.handoff_child = flag(handoff_child_variable);
  environment.under_wrapper = flag(under_wrapper_variable);
  environment.session_id = variable("QUIB_SESSION_ID").value_or("quib");
  return environment;
}

std::optional<std::filesystem::path> running_executable() {
  std::error_code error;
  std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error || self.empty()) return std::nullopt;
  return self;
}

}  // namespace quib
