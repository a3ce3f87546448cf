#include "spawn.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>

#include <csignal>
#include <shared_mutex>
#include <string>
#include <system_error>
#include <vector>

#include "child_environment.hpp"
#include "pipe.hpp"
#include "spawn_gate.hpp"
#include "supervisor_path.hpp"
#include "supervisor_protocol.hpp"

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
  const posix_spawn_file_actions_t* get() const { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_;
};

// The supervisor starts with none of this thread's blocked signals and none
// of this process's handlers or ignored signals; it sets up its own.
class SpawnAttributes {
 public:
  SpawnAttributes() {
    check(::posix_spawnattr_init(&attributes_), "cannot prepare a child's attributes");
    sigset_t none;
    sigset_t all;
    sigemptyset(&none);
    sigfillset(&all);
    check(::posix_spawnattr_setsigmask(&attributes_, &none), "cannot prepare a child's signal mask");
    check(::posix_spawnattr_setsigdefault(&attributes_, &all), "cannot prepare a child's signal handling");
    check(::posix_spawnattr_setflags(&attributes_, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF),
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

// A child writing much wakes its reader, and waits for it, once per pipe
// buffer: with the default 64 KiB on both streams, switching between the two
// processes costs more than the copying. A larger buffer is only a wish (the
// system may refuse it, as it does past /proc/sys/fs/pipe-max-size for users
// without the privilege); the run works either way.
constexpr int output_pipe_size = 1024 * 1024;

void enlarge(const OwnedFd& fd) { ::fcntl(fd.get(), F_SETPIPE_SZ, output_pipe_size); }

// The supervisor's command line: its own path, the directory argument, the
// number of the child's environment entries and the entries, then the
// child's argv (whose argv[0] is the program path).
std::vector<std::string> supervisor_arguments(const Command& command) {
  const std::vector<std::string> environment =
      child_environment(environ, command.added_environment, command.removed_environment);
  std::vector<std::string> texts;
  texts.reserve(environment.size() + command.arguments.size() + 4);
  texts.emplace_back(supervisor_path());
  texts.emplace_back(command.working_directory ? protocol::directory_prefix + command.working_directory->native()
                                               : std::string());
  texts.push_back(std::to_string(environment.size()));
  texts.insert(texts.end(), environment.begin(), environment.end());
  texts.push_back(command.program.native());
  texts.insert(texts.end(), command.arguments.begin(), command.arguments.end());
  return texts;
}

}  // namespace

StartedChild spawn(const Command& command) {
  std::vector<std::string> argument_texts = supervisor_arguments(command);
  std::vector<char*> argv = null_terminated(argument_texts);

  Pipe input = make_pipe();
  Pipe output = make_pipe();
  Pipe errors = make_pipe();
  Pipe reports = make_pipe();
  Pipe control = make_socket_pipe();
  make_non_blocking(output.read_end);
  make_non_blocking(errors.read_end);
  enlarge(output.read_end);
  enlarge(errors.read_end);
  make_non_blocking(reports.read_end);

  FileActions actions;
  actions.connect(input.read_end, STDIN_FILENO);
  actions.connect(output.write_end, STDOUT_FILENO);
  actions.connect(errors.write_end, STDERR_FILENO);
  actions.connect(reports.write_end, protocol::report_descriptor);
  actions.connect(control.read_end, protocol::control_descriptor);
  actions.close_from(protocol::control_descriptor + 1);
  SpawnAttributes attributes;

  pid_t supervisor = -1;
  int error = 0;
  {
    // posix_spawn returns once the new process has exec'd: from then on it
    // holds none of this program's close-on-exec descriptors (see SpawnPause).
    const std::shared_lock no_executable_being_written(spawn_gate());
    error = ::posix_spawn(&supervisor, supervisor_path(), actions.get(), attributes.get(), argv.data(), environ);
  }
  if (error != 0) {
    throw std::system_error(error, std::generic_category(),
                            "cannot start the supervisor \"" + std::string(supervisor_path()) + "\" for \"" +
                                command.program.native() + "\"");
  }
  // The supervisor and the child hold their own copies now. The input and
  // write ends close here, so the child reads end of input at once and the
  // outputs reach their end when the child and whatever inherited them are
  // done.
  input = {};
  output.write_end.close();
  errors.write_end.close();
  reports.write_end.close();
  control.read_end.close();
  SupervisedChild child(supervisor, std::move(reports.read_end), std::move(control.write_end),
                        command.program.native());
  return StartedChild{std::move(child), std::move(output.read_end), std::move(errors.read_end)};
}

}  // namespace process::detail
