// Interruption on Windows: console control events instead of signals.
// Ctrl-C counts as SIGINT; Ctrl-Break, closing the console, logging off and
// shutting down count as SIGTERM. Each arrives on a thread the system starts
// for it, which plays the part of the POSIX watching thread.
#include <windows.h>

#include <csignal>
#include <cstdlib>
#include <mutex>

#include "harness/exit_status.hpp"
#include "signal_watch.hpp"

namespace harness::detail {
namespace {

struct Watched {
  Interruption* interruption = nullptr;
  std::function<void()> on_interrupt;
  bool interrupted = false;
};

std::mutex watched_mutex;
Watched watched;  // of the one SignalWatch alive, guarded by watched_mutex

int signal_for(DWORD event) { return event == CTRL_C_EVENT ? SIGINT : SIGTERM; }

BOOL WINAPI on_console_event(DWORD event) {
  const int signal = signal_for(event);
  std::function<void()> on_interrupt;
  {
    const std::lock_guard lock(watched_mutex);
    if (watched.interruption == nullptr) return FALSE;  // not watching: the default action
    if (watched.interrupted) die_by(signal);            // asked twice: stop waiting for the cases
    watched.interrupted = true;
    watched.interruption->request(signal);
    on_interrupt = watched.on_interrupt;
  }
  if (on_interrupt) on_interrupt();
  return TRUE;
}

}  // namespace

struct SignalWatch::State {};

SignalWatch::SignalWatch(Interruption& interruption, std::function<void()> on_interrupt)
    : state_(std::make_unique<State>()) {
  {
    const std::lock_guard lock(watched_mutex);
    watched = Watched{&interruption, std::move(on_interrupt), false};
  }
  ::SetConsoleCtrlHandler(on_console_event, TRUE);
}

SignalWatch::~SignalWatch() {
  ::SetConsoleCtrlHandler(on_console_event, FALSE);
  const std::lock_guard lock(watched_mutex);
  watched = Watched{};
}

void die_by(int signal) {
  // No signal can end a process here: the exit status says which one would have.
  std::_Exit(exit_interrupted_base + signal);
}

}  // namespace harness::detail
