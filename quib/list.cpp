#include "list.hpp"

#include <algorithm>
#include <iostream>
#include <string>
#include <system_error>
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
Result<std::vector<std::string>> listener_ids(handoff::NativeHandle quibery) {
  const Result<std::vector<DirectoryEntry>> listed = own_directory_entries(quibery, ".");
  if (!listed) return listed.reason();
  std::vector<std::string> ids;
  for (const DirectoryEntry& entry : *listed) {
    if (!check_quib_id(entry.name) || entry.kind != EntryKind::directory) continue;
    ids.push_back(entry.name);
  }
  std::sort(ids.begin(), ids.end());
  return ids;
}

void print_listener(handoff::NativeHandle quibery, const std::filesystem::path& quibery_path, const std::string& id) {
  std::optional<RecordedProcess> process;
  bool live = false;
  if (const Result<ListenerDirectory> directory = ListenerDirectory::open_in(quibery, quibery_path, id)) {
    const Result<RecordedProcess> recorded = directory->recorded_process();
    if (recorded) process = *recorded;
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
  const Result<handoff::UniqueHandle> home = open_product_home(*environment.product_home, Create::no);
  if (!home) return home.reason().missing ? no_quibs() : cannot_list(home.reason().message);
  const std::filesystem::path quibery_path = quibery_directory(*environment.product_home);
  const Result<handoff::UniqueHandle> quibery = open_own_directory(home->get(), "quibery", quibery_path, Create::no);
  if (!quibery) return quibery.reason().missing ? no_quibs() : cannot_list(quibery.reason().message);
  const handoff::NativeHandle quibery_descriptor = quibery->get();

  const Result<std::vector<std::string>> ids = listener_ids(quibery_descriptor);
  if (!ids) return cannot_list("cannot read " + printable(quibery_path) + ": " + ids.reason().message);
  const std::vector<std::string>& found = *ids;
  if (found.empty()) return no_quibs();
  for (const std::string& id : found) print_listener(quibery_descriptor, quibery_path, id);
  std::cout.flush();
  return SUCCESS_EXIT_CODE;
}

}  // namespace quib
