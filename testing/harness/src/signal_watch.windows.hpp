// Takes console control events (Ctrl-C, Ctrl-Break, closing the console)
// while a run is under way: the Windows form of the signal watch.
#pragma once

#include <functional>

#include "harness/interruption.hpp"

namespace harness::detail {

// Installs a console control handler. The first event requests
// `interruption` with SIGINT (Ctrl-C) or SIGTERM (any other) and then calls
// `on_interrupt` on the thread the system runs the handler on; a second one
// ends the process at once. Removes the handler when destroyed. One at a time.
class SignalWatch {
 public:
  SignalWatch(Interruption& interruption, std::function<void()> on_interrupt);
  ~SignalWatch();
  SignalWatch(const SignalWatch&) = delete;
  SignalWatch& operator=(const SignalWatch&) = delete;
};

// Ends the process with the status an interruption by `signal` gives
// (exit_interrupted_base + signal): Windows has no signal to end it by.
[[noreturn]] void die_by(int signal);

}  // namespace harness::detail
