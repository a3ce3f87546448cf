// When a process started, to tell it from a later one that got its id.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>

namespace quib {

// The start time of process `pid` in clock ticks since boot (field 22 of
// /proc/PID/stat); absent when it cannot be read, e.g. the process is gone.
std::optional<std::uint64_t> process_start_time(pid_t pid);

}  // namespace quib
