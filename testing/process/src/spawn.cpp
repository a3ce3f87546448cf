#include "spawn.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>

#include <csignal>
#include <string>
#include <system_error>
#include <vector>

#include "child_environment.hpp"
#include "pipe.hpp"
#include "running_groups.hpp"

extern char** environ;

namespace process::detail {
namespace {

void check(int error, const char* what) {
  if (error != 0) throw std::system_error(error, std::generic_category(), what);
}

class FileActions {
 public:
  FileActions() { check(::posix_spawn_file_actions_init(&actions_), "cannot prepare a child's streams"); }
  ~FileActions() { ::posix_spawn_file_actions_destroy(&actions_); }
  FileActions(const FileActions&) = delete;
  FileActions& operator=(const FileActions&) = delete;

  // The pipe ends are close-on-exec; dup2 makes the copy on `target` survive exec.
  void connect(const OwnedFd& fd, int target) {
    check(::posix_spawn_file_actions_adddup2(&actions_, fd.get(), target), "cannot prepare a child's streams");
  }
  // Descriptors other threads opened without close-on-exec (a file being
  // written, say) must not reach the child either: a child holding another
  // case's freshly copied executable open for writing makes running that copy
  // fail with "text file busy".
  void close_from(int lowest) {
    check(::posix_spawn_file_actions_addclosefrom_np(&actions_, lowest), "cannot prepare a child's streams");
  }
  // Runs after the streams are connected; a directory that cannot be entered
  // fails the start like a missing program.
  void change_directory(const std::filesystem::path& directory) {
    check(::posix_spawn_file_actions_addchdir_np(&actions_, directory.c_str()), "cannot prepare a child's directory");
  }
  const posix_spawn_file_actions_t* get() const { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_;
};

class SpawnAttributes {
 public:
  SpawnAttributes() {
    check(::posix_spawnattr_init(&attributes_), "cannot prepare a child's attributes");
    sigset_t none;
    sigset_t all;
    sigemptyset(&none);
    sigfillset(&all);
    // A group of its own (so a time limit can kill everything it started),
    // and none of this process's blocked or ignored signals.
    check(::posix_spawnattr_setpgroup(&attributes_, 0), "cannot prepare a child's process group");
    check(::posix_spawnattr_setsigmask(&attributes_, &none), "cannot prepare a child's signal mask");
    check(::posix_spawnattr_setsigdefault(&attributes_, &all), "cannot prepare a child's signal handling");
    check(::posix_spawnattr_setflags(&attributes_, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF),
          "cannot prepare a child's attributes");
  }
  ~SpawnAttributes() { ::posix_spawnattr_destroy(&attributes_); }
  SpawnAttributes(const SpawnAttributes&) = delete;
  SpawnAttributes& operator=(const SpawnAttributes&) = delete;

  const posix_spawnattr_t* get() const { return &attributes_; }

 private:
  posix_spawnattr_t attributes_;
};

// The char* array that posix_spawn takes, pointing into `texts`.
std::vector<char*> null_terminated(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  pointers.reserve(texts.size() + 1);
  for (std::string& text : texts) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

void make_non_blocking(const OwnedFd& fd) {
  const int flags = ::fcntl(fd.get(), F_GETFL);
  if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags | O_NONBLOCK) < 0) {
    throw std::system_error(errno, std::generic_category(), "cannot set up a pipe");
  }
}

}  // namespace

StartedChild spawn(const Command& command) {
  const std::string& program = command.program.native();

  std::vector<std::string> argument_texts;
  argument_texts.reserve(command.arguments.size() + 1);
  argument_texts.push_back(program);
  argument_texts.insert(argument_texts.end(), command.arguments.begin(), command.arguments.end());
  std::vector<char*> argv = null_terminated(argument_texts);

  std::vector<std::string> environment_texts = child_environment(environ, command.added_environment, command.removed_environment);
  std::vector<char*> envp = null_terminated(environment_texts);

  Pipe input = make_pipe();
  Pipe output = make_pipe();
  Pipe errors = make_pipe();
  make_non_blocking(output.read_end);
  make_non_blocking(errors.read_end);

  FileActions actions;
  actions.connect(input.read_end, STDIN_FILENO);
  actions.connect(output.write_end, STDOUT_FILENO);
  actions.connect(errors.write_end, STDERR_FILENO);
  actions.close_from(STDERR_FILENO + 1);
  if (command.working_directory) actions.change_directory(*command.working_directory);
  SpawnAttributes attributes;

  kill_groups_on_interrupt();
  pid_t pid = -1;
  // posix_spawn, not posix_spawnp: the program path is used as given, never
  // searched for. Its result carries the exec failure as well.
  const int error = ::posix_spawn(&pid, program.c_str(), actions.get(), attributes.get(), argv.data(), envp.data());
  if (error != 0) {
    throw std::system_error(error, std::generic_category(), "cannot start \"" + program + "\"");
  }
  // The child now holds its own copies; the parent's input and write ends
  // close here, so the child reads end of input at once and the outputs reach
  // their end when the child (and whatever inherited them) is done.
  return StartedChild{Child(pid), std::move(output.read_end), std::move(errors.read_end)};
}

}  // namespace process::detail
