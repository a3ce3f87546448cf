// Takes the signals that end a run (SIGINT, SIGTERM, SIGHUP, SIGQUIT) on a
// thread of its own while a run is under way.
#pragma once

#include <atomic>
#include <csignal>
#include <functional>
#include <thread>

#include "harness/interruption.hpp"

#ifdef _WIN32
#include "signal_watch.windows.hpp"
#else

namespace harness::detail {

// Blocks SIGINT, SIGTERM, SIGHUP and SIGQUIT in the calling thread, and so in
// every thread it starts afterwards, and waits for them on a dedicated
// thread. The first arrival requests `interruption` and then calls
// `on_interrupt` there; a second one ends the process by that signal at
// once. The same signal from the same sender again within a moment is the
// first one sent twice (as `timeout` sends it to the process and to its
// group) and counts once. SIGPIPE is taken by a handler that does nothing, so
// a closed output is a failed write the reports see (children still start
// with its default action). Restores the mask and SIGPIPE's action when
// destroyed. Make it before any other thread, on the main thread.
class SignalWatch {
 public:
  SignalWatch(Interruption& interruption, std::function<void()> on_interrupt);
  ~SignalWatch();
  SignalWatch(const SignalWatch&) = delete;
  SignalWatch& operator=(const SignalWatch&) = delete;

 private:
  void watch();

  Interruption& interruption_;
  std::function<void()> on_interrupt_;
  sigset_t watched_{};
  sigset_t previous_mask_{};
  struct sigaction previous_pipe_action_ {};
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

// Ends the process by `signal` with its default action.
[[noreturn]] void die_by(int signal);

}  // namespace harness::detail

#endif  // _WIN32
