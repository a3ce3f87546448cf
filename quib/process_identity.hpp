// Processes by id: ours, whether one runs, and when it started, to tell it
// from a later one that got its id.
#pragma once

#include <cstdint>
#include <optional>

namespace quib {

// Wide enough for a process id on every platform.
using ProcessId = std::int64_t;

// This process's id.
ProcessId current_process_id();

// The largest id the platform gives a process.
ProcessId max_process_id();

// Whether process `pid` runs, also when we may not signal or open it.
bool process_exists(ProcessId pid);

// When process `pid` started: clock ticks since boot on POSIX (field 22 of
// /proc/PID/stat), the creation time in 100 ns units since 1601 on Windows;
// absent when it cannot be read, e.g. the process is gone.
std::optional<std::uint64_t> process_start_time(ProcessId pid);

}  // namespace quib
