/*
 * Collects quib's settings from the process environment into one Environment value, with the
 * fallbacks decided here. Texts pass through variable, which drops empty values, and paths are
 * decoded as UTF-8 rather than in the platform's narrow encoding.
 */
#include "environment.hpp"

#include "self_process.hpp"

namespace quib {
namespace {

std::optional<std::string> variable(const char* name) {
  std::optional<std::string> value = environment_variable(name);
  // An empty HOME thus falls through to USERPROFILE.
  if (!value || value->empty()) return std::nullopt;
  return value;
}

bool flag(const char* name) { return environment_variable(name) == "1"; }

}  // namespace

std::filesystem::path path_from_utf8(const std::string& text) {
  return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

Environment read_environment() {
  Environment environment;
  if (auto home = variable("HOME")) {
    environment.home = path_from_utf8(*home);
  } else if (auto profile = variable("USERPROFILE")) {
    environment.home = path_from_utf8(*profile);
  }
  // QMT_HOME counts even when no home is known; with neither, product_home stays absent.
  if (auto product_home = variable("QMT_HOME")) {
    environment.product_home = path_from_utf8(*product_home);
  } else if (environment.home) {
    environment.product_home = *environment.home / ".qmt";
  }
  environment.trampoline_guard = flag(trampoline_guard_variable);
  environment.handoff_child = flag(handoff_child_variable);
  environment.under_wrapper = flag(under_wrapper_variable);
  environment.session_id = variable("QUIB_SESSION_ID").value_or("quib");
  return environment;
}

}  // namespace quib
