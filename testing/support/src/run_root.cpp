/*
 * Keeps one lazily made run root for the process, guarded by a mutex. The first request sweeps
 * dead runs and then makes a locked root; later requests return the same path until a removal
 * clears it. At normal exit the static object's destructor removes what is left.
 */
#include "support/run_root.hpp"

#include <mutex>
#include <optional>
#include <stdexcept>

#include "locked_root.hpp"

namespace support {
namespace {

// Made on first use, so a run that never needs a directory makes none.
class RunRoot {
 public:
  ~RunRoot() { remove(); }

  // The reference points into root_, so it dangles once remove() has run.
  const std::filesystem::path& path() {
    const std::lock_guard lock(mutex_);
    if (!root_) {
      // Runs with mutex_ held, which works because sweep_dead_runs() never touches this object.
      report_unswept(sweep_dead_runs());
      root_ = detail::make_locked_root(temporary_directory());
    }
    return root_->path;
  }

  std::vector<RemovalProblem> remove() {
    const std::lock_guard lock(mutex_);
    if (!root_) return {};
    std::vector<RemovalProblem> problems = detail::remove_locked_root(*root_);
    root_.reset();
    return problems;
  }

 private:
  std::mutex mutex_;
  std::optional<detail::LockedRoot> root_;
};

RunRoot& the_run_root() {
  static RunRoot root;
  return root;
}

}  // namespace

const std::filesystem::path& run_root() { return the_run_root().path(); }

std::vector<RemovalProblem> remove_run_root() { return the_run_root().remove(); }

std::vector<RemovalProblem> sweep_dead_runs() {
  std::filesystem::path temporary;
  try {
    temporary = temporary_directory();
  } catch (const std::runtime_error&) {
    // Not reported here: path() calls temporary_directory() again right after the sweep and lets
    // the exception out.
    return {};
  }
  return detail::sweep_dead_runs_in(temporary);
}

}  // namespace support
