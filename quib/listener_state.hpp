// A listener's state under the product home:
//   quibery/ID/inbox      messages for the listener (never touched by quib)
//   quibery/ID/ready      present while the listener is up
//   quibery/ID/info.json  the listener record, naming the listener's process
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace quib {

struct ListenerPaths {
  std::filesystem::path directory;
  std::filesystem::path inbox;
  std::filesystem::path ready;
  std::filesystem::path record;
};

// The directory that holds one directory per listener.
std::filesystem::path quibery_directory(const std::filesystem::path& product_home);

// `id` must already be a valid quib id: it becomes a path component.
ListenerPaths listener_paths(const std::filesystem::path& product_home, std::string_view id);

struct ListenerRecord {
  std::string quib_id;
  std::string started;  // UTC, e.g. 2026-04-19T00:00:00Z
  std::string mode;     // "listen" or "psyche"
  pid_t pid = 0;
  std::string session_id;
};

// The record as compact JSON with members quib_id, started, mode, pid,
// session_id and state ("listener"), in that order.
std::string format_listener_record(const ListenerRecord& record);

// The process a record file names, or why it names none (unreadable, not
// JSON, no positive whole-number "pid").
std::variant<pid_t, std::string> recorded_pid(const std::filesystem::path& record_file);

// True when a process with this id exists, also one we may not signal.
bool is_process_alive(pid_t pid) noexcept;

// The current time in UTC as 2026-04-19T00:00:00Z.
std::string utc_timestamp_now();

// Makes the inbox (keeping whatever it holds), writes the record and the
// readiness marker. Returns a message naming the path and the system's error
// when one of them cannot be made.
std::optional<std::string> claim_listener(const ListenerPaths& paths, const ListenerRecord& record);

// Removes the readiness marker if the record still names `owner`; a newer
// listener that took over keeps its marker. Returns a warning on failure.
std::optional<std::string> release_listener(const ListenerPaths& paths, pid_t owner);

}  // namespace quib
