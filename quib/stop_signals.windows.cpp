#include <windows.h>

#include <atomic>

#include "stop_signals.hpp"

namespace quib {
namespace {

std::atomic<bool> stop_flag{false};

// Ctrl-C, Ctrl-Break, a closed console, logoff and shutdown all ask a
// listener to stop, as SIGINT and SIGTERM do on POSIX.
BOOL WINAPI on_console_event(DWORD) {
  stop_flag.store(true);
  return TRUE;
}

}  // namespace

void install_stop_handlers() { ::SetConsoleCtrlHandler(on_console_event, TRUE); }

bool stop_requested() noexcept { return stop_flag.load(); }

// A relay child shares our console and gets every console event itself.
void forward_stop_signals_to(pid_t) noexcept {}

}  // namespace quib
