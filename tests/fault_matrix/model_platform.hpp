// What the quib model needs of its platform: a handful of process
// operations, each one line in the shell model it replaces.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quib_model {

// Runs the helper this process was started as, if it was started as one
// (Windows has no fork: the background helpers are this program again), and
// sets the standard streams to pass bytes unchanged. Call first.
void prepare_process();

// argv[1..] in UTF-8.
std::vector<std::string> command_arguments(int argc, char* argv[]);

// A variable's value in UTF-8; absent when unset.
std::optional<std::string> variable(const char* name);

// The file this process runs from ($0).
std::filesystem::path running_executable();

// Whether `file` may be executed ([ -x ]).
bool is_executable(const std::filesystem::path& file);

// Whether a process with this id runs and may be signalled (kill -0).
bool process_alive(std::int64_t pid);

// This process's id ($$).
std::int64_t own_process_id();

// Runs `target` with `arguments` (argv[1..]) and this environment with
// `name` set to `value`, sharing the standard streams, and waits for it to
// end; false when it could not be started. Its exit status is dropped: the
// one caller is a trampoline that loses it.
bool run_to_end(const std::filesystem::path& target, const std::vector<std::string>& arguments, std::string_view name,
                std::string_view value);

// Ends this process as a signal would (kill -KILL $$): on Windows it is
// terminated with STATUS_CONTROL_C_EXIT, the code the kill gives it.
[[noreturn]] void die_abruptly();

// Writes `text` on standard error `delay` from now, from a process of its
// own that outlives this one: ( sleep 0.3; echo ... >&2 ) &
void write_later_in_background(const std::string& text, std::chrono::milliseconds delay);

// Leaves behind a process that gets out of this one's containment where the
// platform lets it (a session of its own on POSIX; a breakaway from the job
// on Windows, which a run's job refuses), holds standard output and error,
// and lives until this process's parent ends, at most a minute. Returns once
// the helper is on its own.
void start_escaping_daemon();

// Leaves `setsid sleep 300` running with its streams on /dev/null, and
// returns at once: once this process has ended, the sleep is an orphan in a
// session of its own that nothing but where it was started from ties to
// this run. Windows has no sessions; there it starts nothing.
void leave_setsid_sleep();

}  // namespace quib_model
