/*
 * Carries out the model's process operations with POSIX calls, and finds its own file through
 * /proc. Background helpers are forked children that carry on inside the function that made them,
 * so prepare_process has nothing to do. Such a child must leave through _Exit: returning would
 * make it a second quib, and a normal exit would flush stdio buffers copied from its parent.
 */
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>
#include <thread>

#include "handoff/exec_environment.hpp"
#include "model_platform.hpp"

namespace quib_model {

void prepare_process() {}

std::vector<std::string> command_arguments(int argc, char* argv[]) {
  std::vector<std::string> arguments;
  for (int index = 1; index < argc; ++index) arguments.emplace_back(argv[index]);
  return arguments;
}

std::optional<std::string> variable(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

std::filesystem::path running_executable() {
  std::error_code error;
  // The error_code overload gives an empty path on failure instead of throwing.
  return std::filesystem::read_symlink("/proc/self/exe", error);
}

bool is_executable(const std::filesystem::path& file) { return ::access(file.c_str(), X_OK) == 0; }

bool process_alive(std::int64_t pid) {
  // Checked before the cast, since kill reads a negative id as a process group.
  if (pid < 0 || pid > INT32_MAX) return false;
  return ::kill(static_cast<pid_t>(pid), 0) == 0;
}

std::int64_t own_process_id() { return ::getpid(); }

bool run_to_end(const std::filesystem::path& target, const std::vector<std::string>& arguments, std::string_view name,
                std::string_view value) {
  std::vector<std::string> argument_strings{target.string()};
  argument_strings.insert(argument_strings.end(), arguments.begin(), arguments.end());
  std::vector<std::string> environment = handoff::environment_with(name, value);
  const std::vector<char*> argv = handoff::null_terminated(argument_strings);
  const std::vector<char*> envp = handoff::null_terminated(environment);
  pid_t child = -1;
  if (::posix_spawn(&child, target.c_str(), nullptr, nullptr, argv.data(), envp.data()) != 0) return false;
  int status = 0;
  // A signal can interrupt the wait; without the retry this would return while the child still
  // runs.
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  return true;
}

void die_abruptly() {
  ::kill(::getpid(), SIGKILL);
  // Ends the process should kill return; 137 is 128 + 9, a shell's status for SIGKILL.
  std::_Exit(137);
}

void write_later_in_background(const std::string& text, std::chrono::milliseconds delay) {
  // The parent returns here, as it does when fork fails with -1.
  if (::fork() != 0) return;
  std::this_thread::sleep_for(delay);
  const std::string line = text + "\n";
  [[maybe_unused]] const ssize_t written = ::write(2, line.data(), line.size());
  std::_Exit(0);
}

void start_escaping_daemon() {
  // The helper says on a pipe of its own when it is in its own session, so
  // quib cannot end before it got out.
  int ready[2];
  if (::pipe(ready) != 0) return;
  // Taken before the fork, because in the helper getppid would name this process.
  const pid_t watched = ::getppid();
  const pid_t helper = ::fork();
  if (helper == 0) {
    ::close(ready[0]);
    ::setsid();
    [[maybe_unused]] const ssize_t written = ::write(ready[1], "started\n", 8);
    ::close(ready[1]);
    // 300 rounds of 200 ms make the one-minute limit. The watched process is not the helper's
    // child, so it is polled rather than waited for.
    for (int round = 0; round < 300 && ::kill(watched, 0) == 0; ++round) {
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    std::_Exit(0);
  }
  ::close(ready[1]);
  char buffer[16];
  // Reads past the message until end of file, which comes once the helper has closed its end or
  // died. That needs this process's own write end closed first. A failed fork skips the loop.
  while (helper > 0) {
    const ssize_t count = ::read(ready[0], buffer, sizeof buffer);
    if (count == 0 || (count < 0 && errno != EINTR)) break;
  }
  ::close(ready[0]);
}

void leave_setsid_sleep() {
  // posix_spawnp returns once setsid runs, so the process is setsid or
  // sleep by the time this one goes on.
  posix_spawn_file_actions_t actions;
  if (::posix_spawn_file_actions_init(&actions) != 0) return;
  for (int stream = 0; stream < 3; ++stream) {
    ::posix_spawn_file_actions_addopen(&actions, stream, "/dev/null", O_RDWR, 0);
  }
  const char* arguments[] = {"setsid", "sleep", "300", nullptr};
  pid_t pid = 0;
  ::posix_spawnp(&pid, "setsid", &actions, nullptr, const_cast<char* const*>(arguments), environ);
  ::posix_spawn_file_actions_destroy(&actions);
}

}  // namespace quib_model
