#include <fcntl.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <shared_mutex>
#include <string>
#include <system_error>
#include <vector>

#include "child_environment.hpp"
#include "pipe.hpp"
#include "process/run.hpp"
#include "spawn.hpp"
#include "spawn_gate.hpp"

extern char** environ;

namespace process::detail {
namespace {

void check(int error, const char* what) {
  if (error != 0) throw RunnerFault(std::string("the runner cannot ") + what + ": " + std::strerror(error));
}

class FileActions {
 public:
  FileActions() { check(::posix_spawn_file_actions_init(&actions_), "prepare a child's streams"); }
  ~FileActions() { ::posix_spawn_file_actions_destroy(&actions_); }
  FileActions(const FileActions&) = delete;
  FileActions& operator=(const FileActions&) = delete;

  // The pipe ends are close-on-exec; dup2 makes the copy on `target` survive exec.
  void connect(const OwnedFd& fd, int target) {
    check(::posix_spawn_file_actions_adddup2(&actions_, fd.get(), target), "prepare a child's streams");
  }
  // Descriptors other threads opened without close-on-exec (a file being
  // written, say) must not reach the child either: a child holding another
  // case's freshly copied executable open for writing makes running that copy
  // fail with "text file busy".
  void close_from(int lowest) {
    check(::posix_spawn_file_actions_addclosefrom_np(&actions_, lowest), "prepare a child's descriptors");
  }
  void change_directory(const std::string& directory) {
    check(::posix_spawn_file_actions_addchdir_np(&actions_, directory.c_str()), "prepare a child's directory");
  }
  const posix_spawn_file_actions_t* get() const { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_;
};

// A session of its own (so no controlling terminal, and a process group of
// its own), none of this thread's blocked signals, none of this process's
// handlers or ignored signals.
class SpawnAttributes {
 public:
  SpawnAttributes() {
    check(::posix_spawnattr_init(&attributes_), "prepare a child's attributes");
    sigset_t none;
    sigset_t all;
    sigemptyset(&none);
    sigfillset(&all);
    check(::posix_spawnattr_setsigmask(&attributes_, &none), "prepare a child's signal mask");
    check(::posix_spawnattr_setsigdefault(&attributes_, &all), "prepare a child's signal handling");
    check(::posix_spawnattr_setflags(&attributes_, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF),
          "prepare a child's attributes");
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
    throw RunnerFault(std::string("the runner cannot set up a pipe: ") + std::strerror(errno));
  }
}

// A child writing much wakes its reader, and waits for it, once per pipe
// buffer: with the default 64 KiB on both streams, switching between the two
// processes costs more than the copying. A larger buffer is only a wish (the
// system may refuse it, as it does past /proc/sys/fs/pipe-max-size for users
// without the privilege); the run works either way.
constexpr int output_pipe_size = 1024 * 1024;

void enlarge(const OwnedFd& fd) { ::fcntl(fd.get(), F_SETPIPE_SZ, output_pipe_size); }

}  // namespace

StartedChild spawn(const Command& command, const RunCgroup* group) {
  std::vector<std::string> argument_texts;
  argument_texts.reserve(command.arguments.size() + 1);
  argument_texts.push_back(command.program.native());
  argument_texts.insert(argument_texts.end(), command.arguments.begin(), command.arguments.end());
  std::vector<char*> argv = null_terminated(argument_texts);
  std::vector<std::string> environment_texts =
      child_environment(environ, command.added_environment, command.removed_environment);
  std::vector<char*> envp = null_terminated(environment_texts);

  Pipe input = make_pipe();
  Pipe output = make_pipe();
  Pipe errors = make_pipe();
  make_non_blocking(output.read_end);
  make_non_blocking(errors.read_end);
  enlarge(output.read_end);
  enlarge(errors.read_end);

  FileActions actions;
  actions.connect(input.read_end, STDIN_FILENO);
  actions.connect(output.write_end, STDOUT_FILENO);
  actions.connect(errors.write_end, STDERR_FILENO);
  actions.close_from(STDERR_FILENO + 1);
  if (command.working_directory) actions.change_directory(command.working_directory->native());
  SpawnAttributes attributes;
  // The child reads end of input at once.
  input.write_end.close();

  StartedChild started;
  int error = 0;
  {
    // posix_spawn returns once the new process has exec'd: from then on it
    // holds none of this program's close-on-exec descriptors (see SpawnPause).
    const std::shared_lock no_executable_being_written(spawn_gate());
    // This thread, and so the child it starts, in the run's group for the start only.
    const RunCgroup::ThreadInside inside(group);
    // posix_spawn, not posix_spawnp: the program path is used as given.
    error = ::posix_spawn(&started.pid, argument_texts[0].c_str(), actions.get(), attributes.get(), argv.data(),
                          envp.data());
  }
  if (error != 0) {
    throw std::system_error(error, std::generic_category(), "cannot start \"" + command.program.native() + "\"");
  }
  // Wakes the run when the child ends; without it (a kernel before 5.3) the
  // run looks for the end at intervals.
  started.pid_fd = OwnedFd(static_cast<int>(::syscall(SYS_pidfd_open, started.pid, 0)));
  started.stdout_read = std::move(output.read_end);
  started.stderr_read = std::move(errors.read_end);
  return started;
}

}  // namespace process::detail
