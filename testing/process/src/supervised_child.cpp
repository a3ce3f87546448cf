#include "supervised_child.hpp"

#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>
#include <utility>

#include "supervisor_protocol.hpp"

namespace process::detail {
namespace {

[[noreturn]] void throw_error(int error, const std::string& what) {
  throw std::system_error(error, std::generic_category(), what);
}

}  // namespace

SupervisedChild::SupervisedChild(pid_t supervisor, OwnedFd reports, OwnedFd control, const std::string& program)
    : supervisor_(supervisor), reports_(std::move(reports)), control_(std::move(control)), program_(program) {
  // The start's outcome is the first report. No destructor runs when this
  // throws, so the supervisor is let go and reaped here.
  try {
    while (child_ < 0 && !start_error_) {
      pollfd watched{reports_.get(), POLLIN, 0};
      if (::poll(&watched, 1, -1) < 0 && errno != EINTR) {
        throw_error(errno, "cannot wait for the start of \"" + program_ + "\"");
      }
      read_reports();
    }
    if (start_error_) throw_error(*start_error_, "cannot start \"" + program_ + "\"");
  } catch (...) {
    control_.close();
    reap_supervisor();
    throw;
  }
}

SupervisedChild::SupervisedChild(SupervisedChild&& other) noexcept
    : supervisor_(std::exchange(other.supervisor_, -1)),
      reports_(std::move(other.reports_)),
      control_(std::move(other.control_)),
      program_(std::move(other.program_)),
      pending_(std::move(other.pending_)),
      child_(other.child_),
      start_error_(other.start_error_),
      end_(other.end_),
      done_(other.done_),
      left_behind_(std::move(other.left_behind_)) {}

SupervisedChild::~SupervisedChild() {
  control_.close();
  reap_supervisor();
}

void SupervisedChild::reap_supervisor() noexcept {
  if (supervisor_ <= 0) return;
  int status = 0;
  while (::waitpid(supervisor_, &status, 0) < 0 && errno == EINTR) {
  }
  supervisor_ = -1;
}

void SupervisedChild::read_reports() {
  char buffer[4096];
  while (reports_.is_open()) {
    const ssize_t count = ::read(reports_.get(), buffer, sizeof buffer);
    if (count > 0) {
      pending_.append(buffer, static_cast<std::size_t>(count));
      continue;
    }
    if (count < 0 && errno == EINTR) continue;
    if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    reports_.close();  // the supervisor has exited
  }
  const bool complete = parse_reports();
  if (!reports_.is_open() && !complete) {
    control_.close();
    reap_supervisor();
    throw_error(EPIPE, "the supervisor of \"" + program_ + "\" ended without reporting " +
                           (child_ < 0 ? "the start" : "the end of the run"));
  }
}

// Returns whether the supervisor's work is complete: the child failed to
// start, or everything the run started is gone.
bool SupervisedChild::parse_reports() {
  std::size_t at = 0;
  while (pending_.size() - at >= sizeof(protocol::ReportHeader)) {
    protocol::ReportHeader header;
    std::memcpy(&header, pending_.data() + at, sizeof header);
    if (pending_.size() - at - sizeof header < header.length) break;
    const char* text = pending_.data() + at + sizeof header;
    switch (header.kind) {
      case protocol::started: child_ = header.value; break;
      case protocol::start_failed: start_error_ = header.value; break;
      case protocol::exited: end_ = ChildEnd{true, header.value}; break;
      case protocol::signaled: end_ = ChildEnd{false, header.value}; break;
      case protocol::left_behind:
        left_behind_.push_back(LeftProcess{header.value, std::string(text, header.length)});
        break;
      case protocol::done: done_ = true; break;
      default: break;
    }
    at += sizeof header + header.length;
  }
  pending_.erase(0, at);
  return done_ || start_error_.has_value();
}

void SupervisedChild::finish() { send(protocol::finish); }

void SupervisedChild::terminate() { send(protocol::terminate); }

void SupervisedChild::send(char command) {
  // The control channel is a socket, so that a supervisor that is gone means
  // an error here instead of SIGPIPE for the whole program; its reports then
  // show what it did.
  while (::send(control_.get(), &command, 1, MSG_NOSIGNAL) < 0 && errno == EINTR) {
  }
}

}  // namespace process::detail
