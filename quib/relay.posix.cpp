/*
 * Starts the target with posix_spawn, waits for it and turns its wait status into an exit code.
 * The order around the spawn matters: the stop handlers go in first, then SIGINT and SIGTERM stay
 * blocked until the child's id has been registered for forwarding. A signal that comes in between
 * stays pending and reaches the child once the block ends.
 */
#include "relay.hpp"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>

#include "environment.hpp"
#include "exit_codes.hpp"
#include "handoff/exec_environment.hpp"
#include "printable.hpp"
#include "stop_signals.hpp"

namespace quib {
namespace {

// Blocks SIGINT and SIGTERM for its lifetime, so a signal that arrives while
// the child is being started is handled (and passed on) only once we know it.
class StopSignalsBlocked {
 public:
  StopSignalsBlocked() {
    sigset_t stops;
    sigemptyset(&stops);
    sigaddset(&stops, SIGINT);
    sigaddset(&stops, SIGTERM);
    ::sigprocmask(SIG_BLOCK, &stops, &previous_);
  }
  ~StopSignalsBlocked() { ::sigprocmask(SIG_SETMASK, &previous_, nullptr); }
  StopSignalsBlocked(const StopSignalsBlocked&) = delete;
  StopSignalsBlocked& operator=(const StopSignalsBlocked&) = delete;

  const sigset_t& previous() const { return previous_; }

 private:
  sigset_t previous_;
};

class SpawnAttributes {
 public:
  // A signal mask survives exec, so without an explicit one the child would start with SIGINT and
  // SIGTERM blocked and ignore what is forwarded to it. `child_mask` is therefore the mask from
  // before the block.
  explicit SpawnAttributes(const sigset_t& child_mask) {
    ::posix_spawnattr_init(&attributes_);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGINT);
    sigaddset(&defaults, SIGTERM);
    ::posix_spawnattr_setsigdefault(&attributes_, &defaults);
    ::posix_spawnattr_setsigmask(&attributes_, &child_mask);
    ::posix_spawnattr_setflags(&attributes_, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  }
  ~SpawnAttributes() { ::posix_spawnattr_destroy(&attributes_); }
  SpawnAttributes(const SpawnAttributes&) = delete;
  SpawnAttributes& operator=(const SpawnAttributes&) = delete;

  const posix_spawnattr_t* get() const { return &attributes_; }

 private:
  posix_spawnattr_t attributes_;
};

// An exit with 3 gives 3; an end by SIGTERM, which is 15, gives 143.
int exit_status_of(int wait_status) {
  if (WIFEXITED(wait_status)) return WEXITSTATUS(wait_status);
  if (WIFSIGNALED(wait_status)) return 128 + WTERMSIG(wait_status);
  return 128;
}

}  // namespace

std::optional<int> relay_to(const std::filesystem::path& target, const std::vector<std::string>& arguments) {
  std::vector<std::string> argument_strings;
  argument_strings.push_back(target.string());
  argument_strings.insert(argument_strings.end(), arguments.begin(), arguments.end());
  std::vector<std::string> variables = handoff::environment_with(handoff_child_variable, "1");
  // The blocks hold bare pointers and own no text, so both string vectors must stay alive and
  // unchanged until the spawn returns.
  std::vector<char*> argument_block = handoff::null_terminated(argument_strings);
  std::vector<char*> variable_block = handoff::null_terminated(variables);

  // The child writes into the same streams; what we buffered must come first.
  std::cout.flush();
  std::cerr.flush();
  std::fflush(nullptr);

  install_stop_handlers();
  pid_t child = 0;
  {
    StopSignalsBlocked blocked;
    SpawnAttributes attributes(blocked.previous());
    // posix_spawn returns its error number instead of setting errno.
    const int error =
        ::posix_spawn(&child, target.c_str(), nullptr, attributes.get(), argument_block.data(), variable_block.data());
    if (error != 0) {
      std::cerr << "trampoline spawn failed: " << std::strerror(error) << " (target " << printable(target)
                << "); polling here instead\n";
      return std::nullopt;
    }
    // Still inside the block: when `blocked` goes, a pending signal runs the handler, which by
    // then knows the child.
    forward_stop_signals_to(child);
  }

  int wait_status = 0;
  pid_t waited = 0;
  do {
    waited = ::waitpid(child, &wait_status, 0);
  } while (waited < 0 && errno == EINTR);
  // Once waited for, the child's id is free for the system to reuse, so nothing more may be sent
  // to it.
  forward_stop_signals_to(0);
  if (waited < 0) {
    std::cerr << "quib: cannot wait for the relay child " << child << ": " << std::strerror(errno) << '\n';
    // Not absent, because the child did start; an absent result would tell the caller to poll as
    // well.
    return FAILURE_EXIT_CODE;
  }
  return exit_status_of(wait_status);
}

}  // namespace quib
