#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>

#include "printable.hpp"
#include "trusted_target.hpp"

namespace quib {
namespace {

enum class Kind { file, directory };

Done check_one(const std::filesystem::path& path, Kind kind) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) {
    return Reason{printable(path) +
                  " cannot be examined: " + std::error_code(errno, std::generic_category()).message()};
  }
  if (status.st_uid != ::geteuid() && status.st_uid != 0) {
    return Reason{printable(path) + " belongs to another user (uid " + std::to_string(status.st_uid) + ")"};
  }
  const bool shared_write = (status.st_mode & (S_IWGRP | S_IWOTH)) != 0;
  if (kind == Kind::file && shared_write) return Reason{printable(path) + " is writable by other users"};
  if (kind == Kind::directory && shared_write && (status.st_mode & S_ISVTX) == 0) {
    return Reason{"its directory " + printable(path) + " is writable by other users"};
  }
  return {};
}

Done check_file_and_directory(const std::filesystem::path& target) {
  if (Done file = check_one(target, Kind::file); !file) return file;
  const std::filesystem::path directory = target.has_parent_path() ? target.parent_path() : ".";
  return check_one(directory, Kind::directory);
}

}  // namespace

Done check_trusted(const std::filesystem::path& target) {
  if (Done here = check_file_and_directory(target); !here) return here;
  std::error_code error;
  const std::filesystem::path resolved = std::filesystem::canonical(target, error);
  if (error) return Reason{printable(target) + " cannot be resolved: " + error.message()};
  if (resolved == target) return {};
  return check_file_and_directory(resolved);
}

}  // namespace quib
