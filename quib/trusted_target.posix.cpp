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

std::optional<std::string> untrusted(const std::filesystem::path& path, Kind kind) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) {
    return printable(path) + " cannot be examined: " + std::error_code(errno, std::generic_category()).message();
  }
  if (status.st_uid != ::geteuid() && status.st_uid != 0) {
    return printable(path) + " belongs to another user (uid " + std::to_string(status.st_uid) + ")";
  }
  const bool shared_write = (status.st_mode & (S_IWGRP | S_IWOTH)) != 0;
  if (kind == Kind::file && shared_write) return printable(path) + " is writable by other users";
  if (kind == Kind::directory && shared_write && (status.st_mode & S_ISVTX) == 0) {
    return "its directory " + printable(path) + " is writable by other users";
  }
  return std::nullopt;
}

std::optional<std::string> untrusted_at(const std::filesystem::path& target) {
  if (auto problem = untrusted(target, Kind::file)) return problem;
  const std::filesystem::path directory = target.has_parent_path() ? target.parent_path() : ".";
  return untrusted(directory, Kind::directory);
}

}  // namespace

std::optional<std::string> untrusted_because(const std::filesystem::path& target) {
  if (auto problem = untrusted_at(target)) return problem;
  std::error_code error;
  const std::filesystem::path resolved = std::filesystem::canonical(target, error);
  if (error) return printable(target) + " cannot be resolved: " + error.message();
  if (resolved == target) return std::nullopt;
  return untrusted_at(resolved);
}

}  // namespace quib
