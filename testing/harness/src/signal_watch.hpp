// Takes what ends a run from outside while a run is under way: the signals
// SIGINT, SIGTERM, SIGHUP and SIGQUIT on POSIX, console control events
// (Ctrl-C, Ctrl-Break, closing the console) on Windows.
#pragma once

#include <functional>
#include <memory>

#include "harness/interruption.hpp"

namespace harness::detail {

// The first arrival requests `interruption` and then calls `on_interrupt`; a
// second one ends the process at once (die_by). One at a time; make it
// before any other thread, on the main thread.
//
// POSIX: blocks the signals in the calling thread, and so in every thread it
// starts afterwards, and waits for them on a thread of its own. The same
// signal from the same sender again within a moment is the first one sent
// twice (as `timeout` sends it to the process and to its group) and counts
// once. SIGPIPE is taken by a handler that does nothing, so a closed output
// is a failed write the reports see (children still start with its default
// action). Restores the mask and SIGPIPE's action when destroyed.
//
// Windows: installs a console control handler, which the system runs on a
// thread of its own; Ctrl-C is taken as SIGINT, any other event as SIGTERM.
// Removes the handler when destroyed.
class SignalWatch {
 public:
  SignalWatch(Interruption& interruption, std::function<void()> on_interrupt);
  ~SignalWatch();
  SignalWatch(const SignalWatch&) = delete;
  SignalWatch& operator=(const SignalWatch&) = delete;

 private:
  struct State;  // the platform's
  std::unique_ptr<State> state_;
};

// Ends the process by `signal` with its default action; on Windows, which
// has no signal to end it by, with the status an interruption by `signal`
// gives (exit_interrupted_base + signal).
[[noreturn]] void die_by(int signal);

}  // namespace harness::detail
