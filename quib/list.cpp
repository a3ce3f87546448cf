#include "list.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <iostream>
#include <memory>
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

struct DirectoryCloser {
  void operator()(DIR* directory) const { ::closedir(directory); }
};

// Names of the real directories (not links) in `quibery` that are quib ids,
// sorted; names quib would never have made are left out.
std::variant<std::vector<std::string>, std::error_code> listener_ids(int quibery) {
  std::vector<std::string> ids;
  UniqueFd listing(::openat(quibery, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!listing.valid()) return std::error_code(errno, std::generic_category());
  const std::unique_ptr<DIR, DirectoryCloser> entries(::fdopendir(listing.get()));
  if (!entries) return std::error_code(errno, std::generic_category());
  listing.release();
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(entries.get());
    if (entry == nullptr) break;
    const std::string name(entry->d_name);
    if (quib_id_problem(name)) continue;
    struct stat status {};
    if (::fstatat(quibery, entry->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(status.st_mode)) continue;
    ids.push_back(name);
  }
  if (errno != 0) return std::error_code(errno, std::generic_category());
  std::sort(ids.begin(), ids.end());
  return ids;
}

void print_listener(int quibery, const std::filesystem::path& quibery_path, const std::string& id) {
  std::optional<RecordedProcess> process;
  bool live = false;
  auto opened = ListenerDirectory::open_in(quibery, quibery_path, id);
  if (const auto* directory = std::get_if<ListenerDirectory>(&opened)) {
    auto recorded = directory->recorded_process();
    if (const auto* found = std::get_if<RecordedProcess>(&recorded)) process = *found;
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
  DirectoryOrProblem home = open_product_home(*environment.product_home, Create::no);
  if (const auto* problem = std::get_if<OpenProblem>(&home))
    return problem->missing ? no_quibs() : cannot_list(problem->message);
  const std::filesystem::path quibery_path = quibery_directory(*environment.product_home);
  DirectoryOrProblem quibery = open_own_directory(std::get<UniqueFd>(home).get(), "quibery", quibery_path, Create::no);
  if (const auto* problem = std::get_if<OpenProblem>(&quibery)) {
    return problem->missing ? no_quibs() : cannot_list(problem->message);
  }
  const int quibery_descriptor = std::get<UniqueFd>(quibery).get();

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
