// How long a child process that a case starts without a limit of its own may
// run: --timeout, else the HANDOFF_TIMEOUT variable, else the program's own
// default (MainOptions::run_time_limit).
#pragma once

#include <chrono>
#include <optional>

namespace harness {

// Nothing when neither the run nor the program set one.
std::optional<std::chrono::seconds> run_time_limit();

namespace detail {
// Set by the harness for the run, before any case starts.
void set_run_time_limit(std::optional<std::chrono::seconds> limit);
}  // namespace detail

}  // namespace harness
