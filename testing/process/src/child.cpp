#include "child.hpp"

#include "running_groups.hpp"

#include <sys/wait.h>

#include <cerrno>
#include <csignal>
#include <string>
#include <system_error>
#include <utility>

namespace process::detail {
namespace {

[[noreturn]] void throw_wait_error(int error, pid_t pid) {
  throw std::system_error(error, std::generic_category(), "cannot wait for child process " + std::to_string(pid));
}

}  // namespace

Child::Child(pid_t pid) : pid_(pid) { remember_group(pid_); }

Child::Child(Child&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      reaped_(std::exchange(other.reaped_, true)),
      wait_status_(other.wait_status_) {}

Child::~Child() {
  if (reaped_ || pid_ <= 0) return;
  kill_group();
  int status = 0;
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  forget_group(pid_);
}

bool Child::check_ended() {
  if (reaped_) return true;
  siginfo_t info{};
  // WNOWAIT leaves the child a zombie, so its group id cannot be reused
  // before the group is killed below.
  while (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) < 0) {
    if (errno != EINTR) throw_wait_error(errno, pid_);
  }
  if (info.si_pid == 0) return false;
  kill_group();
  reap();
  return true;
}

void Child::kill_and_reap() {
  if (reaped_) return;
  kill_group();
  reap();
}

void Child::kill_group() const {
  // ESRCH (group already empty) and EPERM (a member changed its identity)
  // leave nothing more this side can do.
  ::kill(-pid_, SIGKILL);
}

void Child::reap() {
  int status = 0;
  while (::waitpid(pid_, &status, 0) < 0) {
    if (errno == EINTR) continue;
    const int error = errno;
    reaped_ = true;  // nothing left to reap; the destructor must not retry
    forget_group(pid_);
    throw_wait_error(error, pid_);
  }
  wait_status_ = status;
  reaped_ = true;
  forget_group(pid_);
}

}  // namespace process::detail
