#include "descendants.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string_view>
#include <unordered_map>

namespace process::supervisor {
namespace {

struct ProcessEntry {
  pid_t pid = 0;
  pid_t parent = 0;
  bool zombie = false;
  // Set from the first step of exiting on: such a process has already
  // released its memory and closed its files (so the run saw end of file),
  // and is a zombie a moment later. It is not left behind; its children,
  // which it has not yet handed on, may be.
  bool exiting = false;
};

// The kernel's flag for a process that has begun to exit.
constexpr unsigned long process_exiting_flag = 0x4;

// The whole of a small /proc file; empty when it cannot be read (the
// process is gone).
std::string read_proc_file(const std::string& path) {
  std::string text;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return text;
  char buffer[4096];
  for (;;) {
    const ssize_t count = ::read(fd, buffer, sizeof buffer);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) break;
    text.append(buffer, static_cast<std::size_t>(count));
  }
  ::close(fd);
  return text;
}

// The name in /proc/PID/stat stands in parentheses and may itself hold
// spaces and parentheses; the fields after the last ')' are plain.
bool parse_stat(const std::string& stat, ProcessEntry& entry) {
  const std::size_t name_end = stat.rfind(')');
  if (name_end == std::string::npos || name_end + 4 > stat.size()) return false;
  const char* fields = stat.c_str() + name_end + 2;  // "S PPID ..."
  entry.zombie = fields[0] == 'Z' || fields[0] == 'X';
  // Then: ppid pgrp session tty_nr tpgid flags.
  const char* next = fields + 1;
  char* end = nullptr;
  const long parent = std::strtol(next, &end, 10);
  if (end == next) return false;
  entry.parent = static_cast<pid_t>(parent);
  for (int skipped = 0; skipped < 4; ++skipped) {
    next = end;
    std::strtol(next, &end, 10);
    if (end == next) return true;  // no flags to read: keep what is known
  }
  next = end;
  const unsigned long flags = std::strtoul(next, &end, 10);
  if (end != next) entry.exiting = (flags & process_exiting_flag) != 0;
  return true;
}

std::vector<ProcessEntry> all_processes() {
  std::vector<ProcessEntry> entries;
  DIR* proc = ::opendir("/proc");
  if (proc == nullptr) return entries;
  while (const dirent* item = ::readdir(proc)) {
    char* end = nullptr;
    const long pid = std::strtol(item->d_name, &end, 10);
    if (pid <= 0 || *end != '\0') continue;
    ProcessEntry entry;
    entry.pid = static_cast<pid_t>(pid);
    if (parse_stat(read_proc_file("/proc/" + std::string(item->d_name) + "/stat"), entry)) entries.push_back(entry);
  }
  ::closedir(proc);
  return entries;
}

}  // namespace

std::vector<pid_t> living_descendants(pid_t ancestor) {
  std::unordered_multimap<pid_t, const ProcessEntry*> children_of;
  const std::vector<ProcessEntry> entries = all_processes();
  for (const ProcessEntry& entry : entries) children_of.emplace(entry.parent, &entry);

  std::vector<pid_t> found;
  std::vector<pid_t> parents{ancestor};
  while (!parents.empty()) {
    const pid_t parent = parents.back();
    parents.pop_back();
    const auto [first, last] = children_of.equal_range(parent);
    for (auto it = first; it != last; ++it) {
      if (it->second->zombie) continue;  // a zombie has no children left
      if (!it->second->exiting) found.push_back(it->second->pid);
      parents.push_back(it->second->pid);
    }
  }
  return found;
}

std::string command_line_of(pid_t pid) {
  const std::string prefix = "/proc/" + std::to_string(pid);
  std::string line = read_proc_file(prefix + "/cmdline");
  while (!line.empty() && line.back() == '\0') line.pop_back();
  for (char& c : line) {
    if (c == '\0') c = ' ';
  }
  if (!line.empty()) return line;
  const std::string stat = read_proc_file(prefix + "/stat");
  const std::size_t open = stat.find('(');
  const std::size_t close = stat.rfind(')');
  if (open == std::string::npos || close == std::string::npos || close < open) return line;
  return '[' + stat.substr(open + 1, close - open - 1) + ']';
}

}  // namespace process::supervisor
