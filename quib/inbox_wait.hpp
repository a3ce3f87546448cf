// The listener's wait: announce inbox messages, pulse when none come.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

#include "handoff/native_handle.hpp"

namespace quib {

struct WaitSettings {
  handoff::NativeHandle listener_directory = handoff::invalid_handle;  // the directory holding "inbox"
  std::filesystem::path inbox;                                         // its path, for messages
  std::chrono::seconds pulse_interval;
  bool once = false;  // end after the first event
};

// Checks the inbox every 100 ms. A message (a regular file, not a link,
// whose name ends in ".msg") is announced as "MESSAGE: <name>" on standard
// output, one line each, when it is new: a file not seen under that name
// before, told apart by device, file id and modification time, so a message
// that replaces an announced one under the same name is announced too. When
// none has come for a pulse interval, "PULSE_TRIGGER" is written instead.
// Messages are only looked at, never changed or removed. Returns after the
// first event with `once`, otherwise on a stop request (SIGINT or SIGTERM;
// on Windows a console control event); returns the
// problem when the inbox cannot be read, which ends the wait.
std::optional<std::string> wait_for_messages(const WaitSettings& settings);

}  // namespace quib
