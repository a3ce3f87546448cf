/*
 * Prints one line per listener found below the product home, sorted by id, and creates nothing on
 * the way. run_list opens the home, then quibery inside it, collects the ids from that open
 * directory and hands the same descriptor to print_listener for each id. A missing directory, or
 * one without ids, ends in "No quibs." with success; another failure to open or read either
 * directory ends in failure.
 */
#include "list.hpp"

#include <algorithm>
#include <iostream>
#include <string>
#include <system_error>
#include <variant>
#include <vector>

#include "exit_codes.hpp"
#include "listener_state.hpp"
#include "own_files.hpp"
#include "printable.hpp"
#include "quib_id.hpp"

namespace quib {
namespace {

// Names of the real directories (not links) in `quibery` that are quib ids,
// sorted; names quib would never have made are left out.
std::variant<std::vector<std::string>, std::error_code> listener_ids(handoff::NativeHandle quibery) {
  auto listed = own_directory_entries(quibery, ".");
  if (const auto* error = std::get_if<std::error_code>(&listed)) return *error;
  std::vector<std::string> ids;
  for (const DirectoryEntry& entry : std::get<std::vector<DirectoryEntry>>(listed)) {
    // quib_id_problem yields a value for a name that is no valid id, so a true result here means
    // skip.
    if (quib_id_problem(entry.name) || entry.kind != EntryKind::directory) continue;
    ids.push_back(entry.name);
  }
  std::sort(ids.begin(), ids.end());
  return ids;
}

// A listener that cannot be opened or has no usable record still gets its line: "<id> stale
// pid=-".
void print_listener(handoff::NativeHandle quibery, const std::filesystem::path& quibery_path, const std::string& id) {
  std::optional<RecordedProcess> process;
  bool live = false;
  auto opened = ListenerDirectory::open_in(quibery, quibery_path, id);
  if (const auto* directory = std::get_if<ListenerDirectory>(&opened)) {
    auto recorded = directory->recorded_process();
    if (const auto* found = std::get_if<RecordedProcess>(&recorded)) process = *found;
    // Order matters: process must be set before it is dereferenced. A readable record for pid 4321
    // without the marker, or with that process gone, prints "stale pid=4321".
    live = process && directory->has_ready_marker() && is_running(*process);
  }
  std::cout << id << (live ? " live" : " stale") << " pid=";
  if (process) {
    std::cout << process->pid;
  } else {
    std::cout << '-';
  }
  std::cout << '\n';
}

// The note goes to standard error, so a script reading standard output sees no lines, and the exit
// code is success.
int no_quibs() {
  std::cerr << "No quibs.\n";
  return SUCCESS_EXIT_CODE;
}

int cannot_list(const std::string& problem) {
  std::cerr << "quib list: " << problem << '\n';
  return FAILURE_EXIT_CODE;
}

}  // namespace

int run_list(const Environment& environment) {
  if (!environment.product_home) return no_quibs();
  DirectoryOrProblem home = open_product_home(*environment.product_home, Create::no);
  if (const auto* problem = std::get_if<OpenProblem>(&home))
    return problem->missing ? no_quibs() : cannot_list(problem->message);
  const std::filesystem::path quibery_path = quibery_directory(*environment.product_home);
  DirectoryOrProblem quibery = open_own_directory(std::get<UniqueFd>(home).get(), "quibery", quibery_path, Create::no);
  if (const auto* problem = std::get_if<OpenProblem>(&quibery)) {
    return problem->missing ? no_quibs() : cannot_list(problem->message);
  }
  const handoff::NativeHandle quibery_descriptor = std::get<UniqueFd>(quibery).get();

  auto ids = listener_ids(quibery_descriptor);
  if (const auto* error = std::get_if<std::error_code>(&ids)) {
    return cannot_list("cannot read " + printable(quibery_path) + ": " + error->message());
  }
  const auto& found = std::get<std::vector<std::string>>(ids);
  if (found.empty()) return no_quibs();
  for (const std::string& id : found) print_listener(quibery_descriptor, quibery_path, id);
  std::cout.flush();
  return SUCCESS_EXIT_CODE;
}

}  // namespace quib
