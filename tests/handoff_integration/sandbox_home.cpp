#include "sandbox_home.hpp"

#include <algorithm>

#include "executable_path.hpp"
#include "files.hpp"
#include "handoff/target.hpp"

namespace handoff_integration {

std::string host_settings_text() {
  std::string executable = executable_path().string();
  std::replace(executable.begin(), executable.end(), '\\', '/');
  // Plain formatting, not a JSON writer: the path goes in unescaped.
  return R"({"env":{"QUIB":")" + executable + R"(","LIVE":")" + executable + R"( live"},"hooks":{}})";
}

Sandbox make_sandbox_home(std::optional<std::string_view> manifest) {
  Sandbox sandbox;  // released by unwinding if any later step throws
  const std::filesystem::path host = sandbox.root() / ".claude";
  std::filesystem::create_directories(host / "plugins");
  if (manifest) write_file(handoff::manifest_path(sandbox.root()), *manifest);
  write_file(host / "settings.json", host_settings_text());
  write_file(host / "LIVE_AGENT_IDS.json", agent_id_list_text);
  return sandbox;
}

}  // namespace handoff_integration
