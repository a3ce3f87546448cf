// Small helpers the runner's POSIX tests share: shell commands, output
// parsing and waiting for a process that is not ours to end.
#pragma once

#include <sys/types.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <future>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "process/command.hpp"
#include "process/run.hpp"
#include "run_helpers.hpp"

namespace process_test {

inline process::Command shell(std::string_view script) {
  process::Command command("/bin/sh");
  command.args({"-c", script});
  return command;
}

inline std::optional<pid_t> pid_in(const std::string& text) {
  std::istringstream in(text);
  long value = 0;
  if (in >> value && value > 0) return static_cast<pid_t>(value);
  return std::nullopt;
}

// Every number in a text, in order.
inline std::vector<pid_t> pids_in(const std::string& text) {
  std::istringstream in(text);
  std::vector<pid_t> pids;
  long value = 0;
  while (in >> value) pids.push_back(static_cast<pid_t>(value));
  return pids;
}

// Polls has_died() for a bounded time: a killed process takes a moment to go.
inline bool dies_within(pid_t pid, std::chrono::seconds bound) {
  const auto give_up = std::chrono::steady_clock::now() + bound;
  while (!has_died(pid)) {
    if (std::chrono::steady_clock::now() >= give_up) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// Where the cgroup v1 `pids` hierarchy shows this program's own group, from
// /proc/self/mountinfo and /proc/self/cgroup; empty when it is not mounted
// whole (runs get no group then).
inline std::filesystem::path own_pids_group() {
  std::istringstream groups(read_file("/proc/self/cgroup"));
  std::string line;
  std::string own;
  while (std::getline(groups, line)) {
    const std::size_t first = line.find(':');
    const std::size_t second = first == std::string::npos ? first : line.find(':', first + 1);
    if (second == std::string::npos) continue;
    if (("," + line.substr(first + 1, second - first - 1) + ",").find(",pids,") != std::string::npos) {
      own = line.substr(second + 1);
    }
  }
  std::istringstream mounts(read_file("/proc/self/mountinfo"));
  while (!own.empty() && std::getline(mounts, line)) {
    std::istringstream fields(line);
    std::string id, parent, device, root, mount_point, options, field;
    fields >> id >> parent >> device >> root >> mount_point >> options;
    while (fields >> field && field != "-") {
    }
    std::string type, source, super_options;
    fields >> type >> source >> super_options;
    if (type == "cgroup" && root == "/" && ("," + super_options + ",").find(",pids,") != std::string::npos) {
      return std::filesystem::path(mount_point) / own.substr(1);
    }
  }
  return {};
}

// The directories of runs' groups that program `pid` made in this program's
// own group ("handoff-runs-PID-XXXXXX"): none where runs get no group.
inline std::vector<std::filesystem::path> run_group_directories_of(pid_t pid) {
  std::vector<std::filesystem::path> found;
  const std::filesystem::path home = own_pids_group();
  std::error_code error;
  if (home.empty() || !std::filesystem::is_directory(home, error)) return found;
  const std::string prefix = "handoff-runs-" + std::to_string(pid) + "-";
  for (const auto& entry : std::filesystem::directory_iterator(home, error)) {
    if (entry.path().filename().string().rfind(prefix, 0) == 0) found.push_back(entry.path());
  }
  return found;
}

}  // namespace process_test
