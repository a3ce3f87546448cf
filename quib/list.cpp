#include "list.hpp"

#include <algorithm>
#include <iostream>
#include <string>
#include <system_error>
#include <variant>
#include <vector>

#include "exit_codes.hpp"
#include "listener_state.hpp"
#include "quib_id.hpp"

namespace quib {
namespace {

// Listener directory names, sorted; names quib would never have made are left
// out. A missing quibery directory means no listeners.
std::variant<std::vector<std::string>, std::error_code> listener_ids(const std::filesystem::path& quibery) {
  std::vector<std::string> ids;
  std::error_code error;
  std::filesystem::directory_iterator entries(quibery, error);
  if (error == std::errc::no_such_file_or_directory) return ids;
  for (; !error && entries != std::filesystem::directory_iterator(); entries.increment(error)) {
    std::error_code kind_error;
    if (!entries->is_directory(kind_error)) continue;
    std::string name = entries->path().filename().string();
    if (!quib_id_problem(name)) ids.push_back(std::move(name));
  }
  if (error) return error;
  std::sort(ids.begin(), ids.end());
  return ids;
}

void print_listener(const std::filesystem::path& product_home, const std::string& id) {
  const ListenerPaths paths = listener_paths(product_home, id);
  const std::variant<pid_t, std::string> recorded = recorded_pid(paths.record);
  const pid_t* pid = std::get_if<pid_t>(&recorded);
  std::error_code error;
  const bool ready = std::filesystem::exists(paths.ready, error);
  const bool live = ready && pid != nullptr && is_process_alive(*pid);
  std::cout << id << (live ? " live" : " stale") << " pid=";
  if (pid != nullptr) {
    std::cout << *pid;
  } else {
    std::cout << '-';
  }
  std::cout << '\n';
}

}  // namespace

int run_list(const Environment& environment) {
  if (!environment.product_home) {
    std::cerr << "No quibs.\n";
    return SUCCESS_EXIT_CODE;
  }
  const std::filesystem::path quibery = quibery_directory(*environment.product_home);
  auto ids = listener_ids(quibery);
  if (const auto* error = std::get_if<std::error_code>(&ids)) {
    std::cerr << "quib list: cannot read " << quibery.string() << ": " << error->message() << '\n';
    return FAILURE_EXIT_CODE;
  }
  const auto& found = std::get<std::vector<std::string>>(ids);
  if (found.empty()) {
    std::cerr << "No quibs.\n";
    return SUCCESS_EXIT_CODE;
  }
  for (const std::string& id : found) print_listener(*environment.product_home, id);
  std::cout.flush();
  return SUCCESS_EXIT_CODE;
}

}  // namespace quib
