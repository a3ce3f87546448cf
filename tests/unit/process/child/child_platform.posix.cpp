// run_child on POSIX: raw descriptors, environ, posix_spawn of its own
// executable, and the steps only POSIX has (signals, sessions).
#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <thread>

#include "child_platform.hpp"

// Carries out run_child's platform calls with plain POSIX functions and hands main's arguments to
// run_steps. start_self and await_end_of_parent work as a pair: the first puts its own pid in
// RUN_CHILD_PARENT before the spawn, and the await-parent step in the new process passes that pid
// to the second. Both set_variable and the spawn use the process-wide environment, so a child
// inherits earlier changes.
extern char** environ;

namespace run_child {

void write_all(Stream stream, std::string_view bytes) {
  const int descriptor = stream == Stream::out ? STDOUT_FILENO : STDERR_FILENO;
  while (!bytes.empty()) {
    const ssize_t written = ::write(descriptor, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;
    // write may take only part of the bytes, so the loop goes on with the rest.
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
}

void close_outputs() {
  ::close(STDOUT_FILENO);
  ::close(STDERR_FILENO);
}

std::size_t input_size() {
  char buffer[4096];
  std::size_t total = 0;
  for (;;) {
    const ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    // Zero is the end of input; an error other than an interruption ends the count the same way.
    if (got <= 0) return total;
    total += static_cast<std::size_t>(got);
  }
}

std::int64_t own_pid() { return ::getpid(); }

std::optional<std::string> variable(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

void set_variable(const std::string& name, const std::string& value) { ::setenv(name.c_str(), value.c_str(), 1); }

std::vector<std::string> environment() {
  std::vector<std::string> entries;
  for (char** entry = environ; *entry != nullptr; ++entry) entries.emplace_back(*entry);
  return entries;
}

std::int64_t start_self(const std::vector<std::string>& steps, bool holding) {
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  std::vector<std::string> texts{self};
  texts.insert(texts.end(), steps.begin(), steps.end());
  std::vector<char*> argv;
  // These pointers reach into texts, which must not change until the spawn is done.
  for (std::string& text : texts) argv.push_back(text.data());
  argv.push_back(nullptr);
  // Has to precede posix_spawn, which passes on environ as it stands at that moment.
  set_variable("RUN_CHILD_PARENT", std::to_string(::getpid()));
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (!holding) {
    for (const int descriptor : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
      posix_spawn_file_actions_addopen(&actions, descriptor, "/dev/null", O_RDWR, 0);
    }
  }
  pid_t pid = -1;
  // posix_spawn returns its error number, so the message is made from that and not from errno.
  const int error = ::posix_spawn(&pid, self.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) throw std::runtime_error("cannot start " + self + ": " + std::strerror(error));
  return pid;
}

// Polls because a process can wait() only for its children. If the parent has ended already,
// getppid() differs at the first look and this returns at once.
void await_end_of_parent(std::int64_t pid) {
  // An ended parent's children go to whoever adopts orphans.
  while (::getppid() == static_cast<pid_t>(pid)) std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

bool platform_step(const std::vector<std::string>& steps, std::size_t& at) {
  const std::string& step = steps[at - 1];
  if (step == "ignore-term") {
    // An ignored signal stays ignored across exec, so children started after this step ignore
    // SIGTERM too.
    std::signal(SIGTERM, SIG_IGN);
    return true;
  }
  if (step == "setsid") {
    if (::setsid() < 0) throw std::runtime_error(std::string("setsid: ") + std::strerror(errno));
    return true;
  }
  return false;
}

}  // namespace run_child

int main(int argc, char** argv) { return run_child::run_steps(std::vector<std::string>(argv, argv + argc)); }
