#include "whoami.hpp"

#include <iostream>
#include <string>
#include <system_error>
#include <variant>

#include <nlohmann/json.hpp>

#include "exit_codes.hpp"
#include "file_io.hpp"

namespace quib {
namespace {

// The recorded agent id, or why there is none.
std::variant<std::string, std::string> last_used_agent_id(const std::filesystem::path& list_file) {
  const auto missing = [&](const std::string& reason) {
    return std::variant<std::string, std::string>(std::in_place_index<1>, list_file.string() + " " + reason);
  };
  auto content = read_whole_file(list_file);
  if (const auto* error = std::get_if<std::error_code>(&content)) return missing("cannot be read: " + error->message());
  const nlohmann::json list = nlohmann::json::parse(std::get<std::string>(content), nullptr, false);
  if (list.is_discarded() || !list.is_object()) return missing("is not a JSON object");
  const auto last_used = list.find("last_used");
  if (last_used == list.end()) return missing("has no \"last_used\"");
  if (!last_used->is_string()) return missing("has a \"last_used\" that is not a string");
  std::string id = last_used->get<std::string>();
  if (id.empty()) return missing("has an empty \"last_used\"");
  return std::variant<std::string, std::string>(std::in_place_index<0>, std::move(id));
}

}  // namespace

int run_whoami(const Environment& environment) {
  if (!environment.home) {
    std::cerr << "quib whoami: no home directory: set HOME or USERPROFILE\n";
    return FAILURE_EXIT_CODE;
  }
  const auto agent_id = last_used_agent_id(*environment.home / ".claude" / "LIVE_AGENT_IDS.json");
  if (agent_id.index() == 1) {
    std::cerr << "quib whoami: no agent id recorded: " << std::get<1>(agent_id) << '\n';
    return FAILURE_EXIT_CODE;
  }
  std::cout << std::get<0>(agent_id) << '\n';
  std::cout.flush();
  return SUCCESS_EXIT_CODE;
}

}  // namespace quib
