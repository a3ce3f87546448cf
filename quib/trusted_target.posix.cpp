#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <deque>
#include <string>
#include <system_error>
#include <vector>

#include "printable.hpp"
#include "trusted_target.hpp"

namespace quib {
namespace {

namespace fs = std::filesystem;

enum class Kind { file, link, directory };

// As many links as the system itself follows on one path.
constexpr int most_links = 40;

Reason cannot_examine(const fs::path& path, int error) {
  return Reason{printable(path) + " cannot be examined: " + std::error_code(error, std::generic_category()).message()};
}

// Judges what lstat saw at `path`: never through a link, so a link is judged
// as itself and what it leads to is judged on its own.
Done check_one(const fs::path& path, const struct stat& status, Kind kind) {
  if (status.st_uid != ::geteuid() && status.st_uid != 0) {
    return Reason{(kind == Kind::link ? "the link " : "") + printable(path) + " belongs to another user (uid " +
                  std::to_string(status.st_uid) + ")"};
  }
  const bool shared_write = (status.st_mode & (S_IWGRP | S_IWOTH)) != 0;
  if (kind == Kind::file && shared_write) return Reason{printable(path) + " is writable by other users"};
  if (kind == Kind::directory && shared_write && (status.st_mode & S_ISVTX) == 0) {
    return Reason{"its directory " + printable(path) + " is writable by other users"};
  }
  return {};
}

Done check_directory(const fs::path& directory) {
  struct stat status {};
  if (::lstat(directory.c_str(), &status) != 0) return cannot_examine(directory, errno);
  return check_one(directory, status, Kind::directory);
}

void push_front_components(std::deque<fs::path>& pending, const fs::path& path) {
  const fs::path relative = path.relative_path();
  const std::vector<fs::path> parts(relative.begin(), relative.end());
  for (auto part = parts.rbegin(); part != parts.rend(); ++part) pending.push_front(*part);
}

}  // namespace

// Walks `target` one component at a time as the kernel would resolve it.
// Each link met is judged, and so is the directory it is in: a link that
// another user could have placed decides what runs as much as the file it
// leads to. What is left at the end holds no link, and is judged with the
// directory it is in.
Done check_trusted(const fs::path& target) {
  fs::path resolved = "/";
  std::deque<fs::path> pending;
  if (target.is_relative()) {
    std::error_code error;
    const fs::path here = fs::current_path(error);
    if (error) return Reason{printable(target) + " cannot be resolved: " + error.message()};
    push_front_components(pending, target);
    push_front_components(pending, here);
  } else {
    push_front_components(pending, target);
  }
  int links = 0;
  while (!pending.empty()) {
    const fs::path part = pending.front();
    pending.pop_front();
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      resolved = resolved.parent_path();
      continue;
    }
    const fs::path next = resolved / part;
    struct stat status {};
    if (::lstat(next.c_str(), &status) != 0) return cannot_examine(next, errno);
    if (!S_ISLNK(status.st_mode)) {
      resolved = next;
      continue;
    }
    if (++links > most_links) return cannot_examine(target, ELOOP);
    if (Done link = check_one(next, status, Kind::link); !link) return link;
    if (Done directory = check_directory(resolved); !directory) return directory;
    char leads_to[PATH_MAX];
    const ssize_t length = ::readlink(next.c_str(), leads_to, sizeof leads_to);
    if (length < 0) return cannot_examine(next, errno);
    if (static_cast<std::size_t>(length) == sizeof leads_to) return cannot_examine(next, ENAMETOOLONG);
    const fs::path destination(std::string(leads_to, static_cast<std::size_t>(length)));
    if (destination.is_absolute()) resolved = "/";
    push_front_components(pending, destination);
  }
  struct stat status {};
  if (::lstat(resolved.c_str(), &status) != 0) return cannot_examine(resolved, errno);
  if (Done file = check_one(resolved, status, Kind::file); !file) return file;
  return check_directory(resolved.has_relative_path() ? resolved.parent_path() : resolved);
}

}  // namespace quib
