// The one directory under which a run of a test program keeps all of its
// throw-away directories, so that what a run killed outright left behind can
// be found and removed later.
#pragma once

#include <filesystem>
#include <vector>

#include "support/remove_tree.hpp"

namespace support {

// The system's temporary directory as the run uses it: TEST_TMPDIR (the
// test's own under Bazel) or else TMPDIR when it is set and not empty, /tmp
// otherwise, made absolute. Throws std::runtime_error naming the variable
// when its path is not valid UTF-8 or cannot be made absolute.
std::filesystem::path temporary_directory();

// This process's run root: a directory named for the run under
// temporary_directory(), locked (flock) for as long as the process lives, so
// that sweep_dead_runs() never takes it. Made on first use, after sweeping
// the roots of dead runs. Throws std::runtime_error that names TMPDIR and its
// value when it cannot be made.
const std::filesystem::path& run_root();

// Removes this process's run root with what is still in it, and makes a new
// one on the next run_root(). For the end of a run that ends without
// running destructors (by a signal); a normal exit removes it as well.
std::vector<RemovalProblem> remove_run_root();

// Removes the run roots under temporary_directory() that no living process
// holds: what runs that were killed, or timed out, left behind (also a root
// a run died making, a minute later). Safe at any
// time from any process (a run's watchdog, once the run has died, or the
// next run), provided the caller does not hold the lock of the roots it means
// to sweep (a process forked from a run shares its lock).
std::vector<RemovalProblem> sweep_dead_runs();

}  // namespace support
