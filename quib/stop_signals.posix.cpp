#include "stop_signals.hpp"

#include <signal.h>

#include <atomic>

namespace quib {
namespace {

// Lock-free atomics are safe to use in a signal handler.
std::atomic<bool> stop_flag{false};
std::atomic<pid_t> forward_target{0};
static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<pid_t>::is_always_lock_free);

extern "C" void on_stop_signal(int signal_number) {
  stop_flag.store(true);
  const pid_t child = forward_target.load();
  if (child > 0) ::kill(child, signal_number);
}

}  // namespace

void install_stop_handlers() {
  struct sigaction action {};
  action.sa_handler = on_stop_signal;
  sigemptyset(&action.sa_mask);
  // Restarted calls keep output and waits simple; the wait loop polls the flag.
  action.sa_flags = SA_RESTART;
  ::sigaction(SIGINT, &action, nullptr);
  ::sigaction(SIGTERM, &action, nullptr);
}

bool stop_requested() noexcept { return stop_flag.load(); }

void forward_stop_signals_to(pid_t child) noexcept { forward_target.store(child); }

}  // namespace quib
