#include <windows.h>

#include <atomic>

#include "stop_signals.hpp"

namespace quib {
namespace {

std::atomic<bool> stop_flag{false};

// Ctrl-C, Ctrl-Break, a closed console, logoff and shutdown all ask a
// listener to stop, as SIGINT and SIGTERM do on POSIX.
BOOL WINAPI on_console_event(DWORD event) {
  stop_flag.store(true);
  // After the last three the system ends the process as soon as this
  // returns: wait here (within the system's grace period) so that the wait
  // loop sees the flag and the listener cleans up and exits first.
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) ::Sleep(3000);
  return TRUE;
}

}  // namespace

void install_stop_handlers() { ::SetConsoleCtrlHandler(on_console_event, TRUE); }

bool stop_requested() noexcept { return stop_flag.load(); }

// A relay child shares our console and gets every console event itself.
void forward_stop_signals_to(pid_t) noexcept {}

}  // namespace quib
