#include "signal_watch.hpp"

#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <optional>
#include <thread>

namespace harness::detail {
namespace {

// Carried by the signal that tells the watching thread to end, so that it is
// told apart from one sent to the process by someone else.
constexpr int stop_watching = 0x57a7c4;

// How soon after the first was handled the same signal from the same sender
// counts as the same sending (`timeout` signals the process, then its group,
// at once); a person's second Ctrl-C comes later than that. A copy that the
// parent passes on (the watchdog forwards what reaches it) counts as sent by
// whoever sent the first.
constexpr std::chrono::milliseconds one_sending{150};

void ignore_broken_pipe(int) {}

// Who sent a signal, to tell one sending from the next.
struct Arrival {
  int signal = 0;
  int code = 0;
  pid_t sender = 0;
  std::chrono::steady_clock::time_point at;
};

}  // namespace

struct SignalWatch::State {
  State(Interruption& interruption, std::function<void()> on_interrupt)
      : interruption(interruption), on_interrupt(std::move(on_interrupt)) {}

  void watch();

  Interruption& interruption;
  std::function<void()> on_interrupt;
  sigset_t watched{};
  sigset_t previous_mask{};
  struct sigaction previous_pipe_action {};
  std::atomic<bool> stopping{false};
  std::thread thread;
};

SignalWatch::SignalWatch(Interruption& interruption, std::function<void()> on_interrupt)
    : state_(std::make_unique<State>(interruption, std::move(on_interrupt))) {
  State& state = *state_;
  sigemptyset(&state.watched);
  sigaddset(&state.watched, SIGINT);
  sigaddset(&state.watched, SIGTERM);
  sigaddset(&state.watched, SIGHUP);
  sigaddset(&state.watched, SIGQUIT);
  struct sigaction pipe_action {};
  pipe_action.sa_handler = ignore_broken_pipe;
  sigemptyset(&pipe_action.sa_mask);
  ::sigaction(SIGPIPE, &pipe_action, &state.previous_pipe_action);
  ::pthread_sigmask(SIG_BLOCK, &state.watched, &state.previous_mask);
  try {
    state.thread = std::thread([&state] { state.watch(); });
  } catch (...) {
    // No thread to be had (out of memory): the process is left as it was.
    ::pthread_sigmask(SIG_SETMASK, &state.previous_mask, nullptr);
    ::sigaction(SIGPIPE, &state.previous_pipe_action, nullptr);
    throw;
  }
}

SignalWatch::~SignalWatch() {
  State& state = *state_;
  state.stopping = true;
  sigval value{};
  value.sival_int = stop_watching;
  ::pthread_sigqueue(state.thread.native_handle(), SIGTERM, value);
  state.thread.join();
  ::pthread_sigmask(SIG_SETMASK, &state.previous_mask, nullptr);
  ::sigaction(SIGPIPE, &state.previous_pipe_action, nullptr);
}

void SignalWatch::State::watch() {
  std::optional<Arrival> first;
  for (;;) {
    siginfo_t info{};
    const int signal = ::sigwaitinfo(&watched, &info);
    if (signal < 0) continue;  // EINTR
    if (stopping && info.si_code == SI_QUEUE && info.si_pid == ::getpid() && info.si_value.sival_int == stop_watching) {
      return;
    }
    const Arrival arrival{signal, info.si_code, info.si_pid, std::chrono::steady_clock::now()};
    if (first) {
      const pid_t parent = ::getppid();
      const bool same_sender = arrival.sender == first->sender || arrival.sender == parent || first->sender == parent;
      const bool resent = arrival.signal == first->signal && arrival.code == first->code && same_sender &&
                          arrival.at - first->at < one_sending;
      if (resent) continue;
      die_by(signal);  // asked twice: stop waiting for the cases
    }
    first = arrival;
    interruption.request(signal);
    if (on_interrupt) on_interrupt();
    // A copy sent at once is pending by now, however long that took.
    first->at = std::chrono::steady_clock::now();
  }
}

void die_by(int signal) {
  // SIGQUIT's default action would dump core: an ending asked for, not a crash.
  const struct rlimit no_core { 0, 0 };
  ::setrlimit(RLIMIT_CORE, &no_core);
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
  std::_Exit(128 + signal);  // not reached: the default action of each watched signal ends the process
}

}  // namespace harness::detail
