#include "signal_watch.hpp"

#include <pthread.h>
#include <unistd.h>

#include <cstdlib>

namespace harness::detail {
namespace {

// Carried by the signal that tells the watching thread to end, so that it is
// told apart from one sent to the process by someone else.
constexpr int stop_watching = 0x57a7c4;

}  // namespace

SignalWatch::SignalWatch(Interruption& interruption, std::function<void()> on_interrupt)
    : interruption_(interruption), on_interrupt_(std::move(on_interrupt)) {
  sigemptyset(&watched_);
  sigaddset(&watched_, SIGINT);
  sigaddset(&watched_, SIGTERM);
  ::pthread_sigmask(SIG_BLOCK, &watched_, &previous_mask_);
  thread_ = std::thread([this] { watch(); });
}

SignalWatch::~SignalWatch() {
  stopping_ = true;
  sigval value{};
  value.sival_int = stop_watching;
  ::pthread_sigqueue(thread_.native_handle(), SIGTERM, value);
  thread_.join();
  ::pthread_sigmask(SIG_SETMASK, &previous_mask_, nullptr);
}

void SignalWatch::watch() {
  bool interrupted = false;
  for (;;) {
    siginfo_t info{};
    const int signal = ::sigwaitinfo(&watched_, &info);
    if (signal < 0) continue;  // EINTR
    if (stopping_ && info.si_code == SI_QUEUE && info.si_pid == ::getpid() &&
        info.si_value.sival_int == stop_watching) {
      return;
    }
    if (interrupted) die_by(signal);  // asked twice: stop waiting for the cases
    interrupted = true;
    interruption_.request(signal);
    if (on_interrupt_) on_interrupt_();
  }
}

void die_by(int signal) {
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signal);
  // Delivered to this thread as soon as it is unblocked here, to whatever
  // handles it now: the default action, or a handler that cleans up and then
  // ends the process by the same signal.
  ::pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
  ::raise(signal);
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  ::sigaction(signal, &action, nullptr);
  ::raise(signal);
  std::_Exit(128 + signal);  // not reached: the default action of both signals ends the process
}

}  // namespace harness::detail
