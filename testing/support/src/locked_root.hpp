#pragma once
// What each platform supplies to the run root (run_root.cpp): making a root
// locked for this run, removing it, and sweeping the roots of dead runs.

#include <cstdint>
#include <filesystem>
#include <vector>

#include "support/remove_tree.hpp"

namespace support::detail {

// A run root made by this process and locked for its life; `lock` is the
// platform's descriptor or handle that holds the lock.
struct LockedRoot {
  std::filesystem::path path;
  std::intptr_t lock;
};

// Throws std::runtime_error naming TMPDIR (or TMP, TEMP) and the problem.
LockedRoot make_locked_root(const std::filesystem::path& temporary);

// Unlocks and removes, in the order the platform needs.
std::vector<RemovalProblem> remove_locked_root(const LockedRoot& root);

// Removes every run root in `temporary` whose run is dead.
std::vector<RemovalProblem> sweep_dead_runs_in(const std::filesystem::path& temporary);

}  // namespace support::detail
