/*
 * Reads one JSON file under the home directory and prints the id it names on standard output, or a
 * reason on standard error. last_used_agent_id does the reading and checking and hands back either
 * outcome in a variant; run_whoami turns that into a stream and an exit code.
 */
#include "whoami.hpp"

#include <iostream>
#include <string>
#include <system_error>
#include <variant>

#include <nlohmann/json.hpp>

#include "exit_codes.hpp"
#include "handoff/bounded_input.hpp"
#include "printable.hpp"

namespace quib {
namespace {

// The recorded agent id, or why there is none.
std::variant<std::string, std::string> last_used_agent_id(const std::filesystem::path& list_file) {
  // Both alternatives are std::string, so only the index tells them apart: 0 holds the id, 1 the
  // reason. Going by type instead would not compile.
  const auto missing = [&](const std::string& reason) {
    return std::variant<std::string, std::string>(std::in_place_index<1>, printable(list_file) + " " + reason);
  };
  // The host's file: a link to it is followed, anything but a regular file
  // within the bound is refused unread.
  const auto content = handoff::read_regular_file(list_file, handoff::Links::follow);
  if (const auto* error = std::get_if<handoff::ReadError>(&content)) return missing(handoff::describe(*error));
  const auto parsed = handoff::parse_bounded_json(std::get<std::string>(content));
  if (const auto* problem = std::get_if<handoff::JsonProblem>(&parsed)) return missing(handoff::describe(*problem));
  // This refers into `parsed`, which must stay alive until the id is copied out below.
  const nlohmann::json& list = std::get<nlohmann::json>(parsed);
  // find() on an array or a number just returns end(), so without this check the reason would be a
  // missing "last_used".
  if (!list.is_object()) return missing("is not a JSON object");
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
  std::cout << printable(std::get<0>(agent_id)) << '\n';
  std::cout.flush();
  return SUCCESS_EXIT_CODE;
}

}  // namespace quib
