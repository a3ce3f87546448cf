// Starts run_probe (or another program) the way a caller would, without
// the runner, whose own containment would hide a fault, and finds every
// process it led to by a marker in the environment it passes on.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "child_helpers.hpp"

extern char** environ;

namespace process_test {

// A variable set only on the probe: each process that has it in its
// environment was started from the probe (the runner passes the
// environment on).
struct Marker {
  std::string name = "RUN_PROBE_MARKER";
  std::string value;
  std::string entry() const { return name + '=' + value; }
};

inline Marker unique_marker() {
  static int count = 0;
  return Marker{"RUN_PROBE_MARKER", std::to_string(::getpid()) + '-' + std::to_string(++count) + '-' +
                                        std::to_string(std::chrono::steady_clock::now().time_since_epoch().count())};
}

// Starts `arguments[0]` with standard output to `output` and the marker
// added to this process's environment, in a process group of its own when
// `own_group` (as a shell starts a job); -1 when it cannot start.
inline pid_t start_marked(const std::vector<std::string>& arguments, const std::filesystem::path& output,
                          const Marker& marker, bool own_group = false) {
  std::vector<std::string> texts = arguments;
  std::vector<char*> argv;
  for (std::string& text : texts) argv.push_back(text.data());
  argv.push_back(nullptr);
  std::string entry = marker.entry();
  std::vector<char*> envp;
  for (char** variable = environ; *variable != nullptr; ++variable) envp.push_back(*variable);
  envp.push_back(entry.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  if (own_group) {
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  }
  pid_t pid = -1;
  const int error = ::posix_spawn(&pid, texts[0].c_str(), &actions, &attributes, argv.data(), envp.data());
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  return error == 0 ? pid : -1;
}

// The wait status of this process's child `pid` once it ends, or nothing
// when it is still there after `bound`.
inline std::optional<int> wait_within(pid_t pid, std::chrono::seconds bound) {
  const auto give_up = std::chrono::steady_clock::now() + bound;
  for (;;) {
    int status = 0;
    const pid_t result = ::waitpid(pid, &status, WNOHANG);
    if (result == pid) return status;
    if (result < 0 && errno != EINTR) return std::nullopt;
    if (std::chrono::steady_clock::now() >= give_up) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

// Live processes (zombies show no environment) with the marker in their
// environment, each as "PID COMMAND LINE".
inline std::vector<std::string> marked_processes(const Marker& marker) {
  std::vector<std::string> found;
  const std::string wanted = marker.entry();
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream environment(entry.path() / "environ", std::ios::binary);
    bool marked = false;
    for (std::string variable; std::getline(environment, variable, '\0');) marked = marked || variable == wanted;
    if (!marked) continue;
    std::string line = read_file(entry.path() / "cmdline");
    for (char& c : line) {
      if (c == '\0') c = ' ';
    }
    found.push_back(name + ' ' + line);
  }
  return found;
}

// Polls until no process has the marker, for a bounded time; what is left then.
inline std::vector<std::string> marked_after(const Marker& marker, std::chrono::seconds bound) {
  const auto give_up = std::chrono::steady_clock::now() + bound;
  for (;;) {
    std::vector<std::string> left = marked_processes(marker);
    if (left.empty() || std::chrono::steady_clock::now() >= give_up) return left;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

// Kills whatever a failed test left (the processes with the marker).
inline void kill_marked(const Marker& marker) {
  for (int round = 0; round < 10; ++round) {
    const std::vector<std::string> left = marked_processes(marker);
    if (left.empty()) return;
    for (const std::string& process : left) {
      const pid_t pid = static_cast<pid_t>(std::stol(process));
      ::kill(pid, SIGCONT);
      ::kill(pid, SIGKILL);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

struct ProbeRun {
  std::optional<int> status;  // the wait status; nothing when it was still there at the bound
  std::string output;         // what it wrote to standard output
};

// Runs a program as start_marked() starts it, waits at most `bound` for it
// to end (a caller must never wait for ever); past that, kills everything
// it led to. What it left after ending is the caller's to look for.
inline ProbeRun run_marked(const std::vector<std::string>& arguments, const std::filesystem::path& output,
                           std::chrono::seconds bound) {
  const Marker marker = unique_marker();
  ProbeRun run;
  const pid_t pid = start_marked(arguments, output, marker);
  if (pid < 0) return run;
  run.status = wait_within(pid, bound);
  if (!run.status) {
    kill_marked(marker);
    ::waitpid(pid, nullptr, 0);
  }
  run.output = read_file(output);
  return run;
}

}  // namespace process_test
