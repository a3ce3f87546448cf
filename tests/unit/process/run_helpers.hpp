// What the runner's tests on every platform share: whole-file reads, a run
// bounded in time, a run shown for failure messages, whether a process has
// ended, and this process's own environment.
#pragma once

#ifdef _WIN32
#include <windows.h>
#else
#include <signal.h>
#include <stdlib.h>
#include <sys/types.h>

#include <cerrno>
#endif

#include <chrono>
#include <cstdint>
#include <cwchar>
#include <filesystem>
#include <fstream>
#include <future>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "process/command.hpp"
#include "process/run.hpp"
#include "support/text.hpp"
#ifdef _WIN32
#include "utf16.windows.hpp"  // the runner's own conversions
#endif

#ifndef _WIN32
extern char** environ;
#endif

namespace process_test {

// The whole of a file that another process may not have written yet: empty
// when it is missing.
inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Runs on another thread, so that a run that fails to return in `bound`
// fails the test instead of hanging it (the future then waits for the run
// as the test ends, so the children a test starts must end in the end).
inline std::optional<process::Finished> run_within(const process::Command& command, std::chrono::seconds bound) {
  auto pending = std::async(std::launch::async, [command] { return process::run(command); });
  if (pending.wait_for(bound) != std::future_status::ready) return std::nullopt;
  return pending.get();
}

// A run shown for failure messages, with long streams cut short.
inline std::string describe(const process::Finished& finished) {
  const auto cut = [](const std::string& bytes) { return support::excerpt(bytes, 400); };
  const auto flag = [](bool value) { return value ? "true" : "false"; };
  std::ostringstream out;
  out << "[exit code " << (finished.exit_code ? std::to_string(*finished.exit_code) : "absent") << ", signal "
      << (finished.signal ? std::to_string(*finished.signal) : "none") << ", timed_out " << flag(finished.timed_out)
      << ", output_held_open " << flag(finished.output_held_open) << ", interrupted " << flag(finished.interrupted)
      << ", stdout_capped " << flag(finished.stdout_capped) << ", stderr_capped " << flag(finished.stderr_capped)
      << ", left_behind " << finished.left_behind_count << " [";
  for (const process::LeftProcess& left : finished.left_behind) {
    out << ' ' << left.pid << " \"" << left.command_line << '"' << (left.held_output ? " (held output)" : "");
  }
  out << " ], stdout \"" << cut(finished.stdout_bytes) << "\", stderr \"" << cut(finished.stderr_bytes) << "\"]";
  return out.str();
}

#ifndef _WIN32
// Whether `pid` is gone or a zombie (whoever adopted it may reap it late).
inline bool has_died(pid_t pid) {
  if (::kill(pid, 0) != 0) return errno == ESRCH;
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return true;
  const std::size_t name_end = line.rfind(')');
  return name_end != std::string::npos && line.compare(name_end, 3, ") Z") == 0;
}
#endif

// Whether process `pid` has ended. On Windows a process killed with its job
// may take a moment to end: this waits up to 5 s for it.
inline bool has_ended(std::int64_t pid) {
#ifdef _WIN32
  const HANDLE process = ::OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(pid));
  if (process == nullptr) return true;
  const bool ended = ::WaitForSingleObject(process, 5000) == WAIT_OBJECT_0;
  ::CloseHandle(process);
  return ended;
#else
  return has_died(static_cast<pid_t>(pid));
#endif
}

// Kills what a failed test left, so one failure does not hold up the rest.
inline void kill_process(std::int64_t pid) {
#ifdef _WIN32
  const HANDLE process = ::OpenProcess(PROCESS_TERMINATE, FALSE, static_cast<DWORD>(pid));
  if (process == nullptr) return;
  ::TerminateProcess(process, 1);
  ::CloseHandle(process);
#else
  if (pid > 1) ::kill(static_cast<pid_t>(pid), SIGKILL);
#endif
}

// Whether the runner killed the child, as its end shows that: by SIGKILL on
// POSIX; on Windows, with exit code 1, which the kill gives it.
inline bool killed_by_runner(const process::Finished& finished) {
#ifdef _WIN32
  return finished.exit_code == 1 && !finished.signal;
#else
  return !finished.exit_code && finished.signal == SIGKILL;
#endif
}

// This process's environment, "NAME=VALUE" each.
inline std::vector<std::string> own_environment() {
  std::vector<std::string> entries;
#ifdef _WIN32
  wchar_t* block = ::GetEnvironmentStringsW();
  for (const wchar_t* entry = block; *entry != L'\0'; entry += std::wcslen(entry) + 1) {
    entries.push_back(process::detail::narrow(entry));
  }
  ::FreeEnvironmentStringsW(block);
#else
  for (char** entry = environ; *entry != nullptr; ++entry) entries.emplace_back(*entry);
#endif
  return entries;
}

// Sets (or with no value removes) a variable of this process.
inline void set_own_variable(const std::string& name, const std::optional<std::string>& value) {
#ifdef _WIN32
  ::SetEnvironmentVariableW(process::detail::widen(name, "a variable's name").c_str(),
                            value ? process::detail::widen(*value, "a variable's value").c_str() : nullptr);
#else
  if (value) {
    ::setenv(name.c_str(), value->c_str(), 1);
  } else {
    ::unsetenv(name.c_str());
  }
#endif
}

}  // namespace process_test
