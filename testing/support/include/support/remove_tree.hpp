// Removing a throw-away directory tree without ever leaving it.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace support {

// A path that could not be removed, and why.
struct RemovalProblem {
  std::filesystem::path path;
  std::string what;
};

// Removes `root` and everything below it that lies on root's own mount. A
// symbolic link is removed, never followed; a directory on another mount
// (a mount point, bind mounts included) is left alone with everything in it
// and reported, and so are the directories above it. Returns each path that
// is still there, with why; nothing when all is gone (a root that does not
// exist is gone).
std::vector<RemovalProblem> remove_tree(const std::filesystem::path& root);

// "PATH: WHAT" for each problem, one per line.
std::string describe_problems(const std::vector<RemovalProblem>& problems);

// Says on stderr what a sweep of dead runs could not remove, naming each
// path: it stays where every later run finds it again. Nothing when empty.
void report_unswept(const std::vector<RemovalProblem>& problems);

}  // namespace support
