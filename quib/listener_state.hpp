// A listener's state under the product home:
//   quibery/ID            the listener directory; a running quib listener
//                         holds an exclusive lock on it for its whole life
//                         (flock on POSIX, an exclusive share mode on Windows)
//   quibery/ID/inbox      messages for the listener (never touched by quib)
//   quibery/ID/ready      present while the listener is up
//   quibery/ID/info.json  the listener record, naming the listener's process
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "handoff/unique_handle.hpp"
#include "process_identity.hpp"
#include "result.hpp"

namespace quib {

// The directory that holds one directory per listener.
std::filesystem::path quibery_directory(const std::filesystem::path& product_home);

struct ListenerRecord {
  std::string quib_id;
  std::string started;  // UTC, e.g. 2026-04-19T00:00:00Z
  std::string mode;     // "listen" or "psyche"
  ProcessId pid = 0;
  // When `pid` started (process_start_time), so that a later process that
  // gets the same id is not taken for the listener.
  std::optional<std::uint64_t> pid_start;
  std::string session_id;
};

// The record as compact JSON with members quib_id, started, mode, pid,
// pid_start (when known), session_id and state ("listener"), in that order.
std::string format_listener_record(const ListenerRecord& record);

// The process a listener record names.
struct RecordedProcess {
  ProcessId pid = 0;
  std::optional<std::uint64_t> start_time;  // absent in records that predate it
};

// The process named by a record's text, or why it names none, in words that
// quote nothing of the text (not JSON, no positive whole-number "pid", ...).
Result<RecordedProcess> parse_listener_record(std::string_view text);

// True when the process runs (also one we may not signal) and, where its
// start time was recorded, is the process that started then.
bool is_running(const RecordedProcess& process);

// The current time in UTC as 2026-04-19T00:00:00Z.
std::string utc_timestamp_now();

// One listener's directory, opened without following links.
class ListenerDirectory {
 public:
  // product_home/quibery/`id`; `id` must be a valid quib id. With `create`,
  // makes what is missing (the product home with its parents). The reason
  // tells the user what is wrong; it is `missing` when there is no such
  // listener and `create` is false.
  static Result<ListenerDirectory> open(const std::filesystem::path& product_home, std::string_view id, bool create);
  // The same, for a directory in an already opened quibery.
  static Result<ListenerDirectory> open_in(handoff::NativeHandle quibery, const std::filesystem::path& quibery_path,
                                           std::string_view id);

  const std::filesystem::path& path() const { return path_; }
  handoff::NativeHandle descriptor() const { return directory_.get(); }
  std::filesystem::path inbox_path() const { return path_ / "inbox"; }

  // Takes the listener lock without waiting: false when another process
  // holds it. It is held while this object lives; the system drops it when
  // this process ends.
  bool try_lock();

  // Whether the readiness marker is there (a regular file, not a link).
  bool has_ready_marker() const;

  // The process the listener record names, or why it names none; the
  // message starts with the record's path.
  Result<RecordedProcess> recorded_process() const;

  // Makes the inbox (keeping whatever it holds), writes the record and the
  // readiness marker. The reason names the path and the problem.
  Done claim(const ListenerRecord& record);

  // Removes the readiness marker if the record still names `owner`; a newer
  // listener that took over keeps its marker. A reason is for a warning.
  Done release(ProcessId owner);

 private:
  ListenerDirectory(handoff::UniqueHandle directory, std::filesystem::path path)
      : directory_(std::move(directory)), path_(std::move(path)) {}

  handoff::UniqueHandle directory_;
  handoff::UniqueHandle lock_;  // where the lock needs a handle of its own
  std::filesystem::path path_;
};

}  // namespace quib
