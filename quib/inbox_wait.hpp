// The listener's wait: announce inbox messages, pulse when none come.
#pragma once

#include <chrono>
#include <filesystem>

namespace quib {

struct WaitSettings {
  std::filesystem::path inbox;
  std::chrono::seconds pulse_interval;
  bool once = false;  // end after the first event
};

// Checks the inbox every 100 ms. A new message file (a regular file whose
// name ends in ".msg") is announced as "MESSAGE: <name>" on standard output,
// one line each; when none has come for a pulse interval, "PULSE_TRIGGER" is
// written instead. Messages are only looked at, never changed or removed.
// Returns after the first event with `once`, otherwise on SIGINT or SIGTERM.
void wait_for_messages(const WaitSettings& settings);

}  // namespace quib
