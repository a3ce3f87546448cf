/*
 * Keeps a listener's record, marker, inbox and lock in one directory, and decides from them which
 * process is listening. ListenerDirectory holds that directory open and reaches its entries
 * through the handle, while path_ is passed along for messages. claim writes what recorded_process
 * and has_ready_marker later read back, and release undoes only the marker. Record text goes out
 * through format_listener_record and comes back through parse_listener_record, whose result
 * is_running checks against the system.
 */
#include "listener_state.hpp"

#include <chrono>
#include <cstdio>
#include <limits>

#include <nlohmann/json.hpp>

#include "handoff/bounded_input.hpp"
#include "own_files.hpp"
#include "printable.hpp"
#include "process_identity.hpp"

namespace quib {
namespace {

constexpr const char* record_name = "info.json";
constexpr const char* ready_name = "ready";
constexpr const char* inbox_name = "inbox";

// A whole number from `min` to `max`, as the parser keeps non-negative
// integers.
std::optional<std::uint64_t> whole_number(const nlohmann::json& value, std::uint64_t min, std::uint64_t max) {
  // The parser stores -5 as a signed number and 12.0 as a float, so both fail here, as do strings
  // and null; only the range is left to check.
  if (!value.is_number_unsigned()) return std::nullopt;
  const auto number = value.get<std::uint64_t>();
  if (number < min || number > max) return std::nullopt;
  return number;
}

}  // namespace

std::filesystem::path quibery_directory(const std::filesystem::path& product_home) { return product_home / "quibery"; }

std::string format_listener_record(const ListenerRecord& record) {
  nlohmann::ordered_json json;
  json["quib_id"] = record.quib_id;
  json["started"] = record.started;
  json["mode"] = record.mode;
  json["pid"] = record.pid;
  // Left out when unknown, not written as null: parse_listener_record refuses a pid_start that is
  // present but no whole number.
  if (record.pid_start) json["pid_start"] = *record.pid_start;
  json["session_id"] = record.session_id;
  json["state"] = "listener";
  // The session id comes from the environment and may not be valid UTF-8.
  return json.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// Reasons are predicates without a subject, such as "is not a JSON object"; recorded_process puts
// the path in front.
Result<RecordedProcess> parse_listener_record(std::string_view text) {
  auto parsed = handoff::parse_bounded_json(text);
  if (const auto* problem = std::get_if<handoff::JsonProblem>(&parsed)) return Reason{handoff::describe(*problem)};
  const nlohmann::json& json = std::get<nlohmann::json>(parsed);
  if (!json.is_object()) return Reason{"is not a JSON object"};
  const auto pid = json.find("pid");
  if (pid == json.end()) return Reason{"has no \"pid\""};
  // Only a positive id names one process: zero and negative ones would make
  // kill() address process groups. The value is described, never quoted.
  const auto value = whole_number(*pid, 1, static_cast<std::uint64_t>(max_process_id()));
  if (!value) return Reason{std::string("has no positive whole-number \"pid\" (found ") + pid->type_name() + ")"};
  RecordedProcess process{static_cast<ProcessId>(*value), std::nullopt};
  // An absent pid_start is accepted and leaves start_time empty; a present one must be valid, or
  // the whole record is refused.
  if (const auto start = json.find("pid_start"); start != json.end()) {
    process.start_time = whole_number(*start, 0, std::numeric_limits<std::uint64_t>::max());
    if (!process.start_time) {
      return Reason{std::string("has a \"pid_start\" that is no whole number (found ") + start->type_name() + ")"};
    }
  }
  return process;
}

bool is_running(const RecordedProcess& process) {
  if (process.pid <= 0) return false;
  if (!process_exists(process.pid)) return false;
  // Without a recorded start time there is nothing to compare, and an existing process with this
  // id is enough.
  if (!process.start_time) return true;
  // The id was reused when the process running under it started at another
  // time (or cannot be looked at, which a listener of ours never is).
  return process_start_time(process.pid) == process.start_time;
}

std::string utc_timestamp_now() {
  using namespace std::chrono;
  // Whole seconds first, then the midnight before them: at 13:05:09, now - day is 47109 seconds,
  // which hh_mm_ss splits into 13, 5 and 9.
  const auto now = floor<seconds>(system_clock::now());
  const auto day = floor<days>(now);
  const year_month_day date{day};
  const hh_mm_ss time{now - day};
  char text[32];
  const int length = std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02dZ", static_cast<int>(date.year()),
                                   static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                                   static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                                   static_cast<int>(time.seconds().count()));
  return std::string(text, static_cast<std::size_t>(length));
}

Result<ListenerDirectory> ListenerDirectory::open(const std::filesystem::path& product_home, std::string_view id,
                                                  bool create) {
  const Create made = create ? Create::yes : Create::no;
  Result<handoff::UniqueHandle> home = open_product_home(product_home, made);
  if (!home) return home.reason();
  const std::filesystem::path quibery_path = quibery_directory(product_home);
  Result<handoff::UniqueHandle> quibery = open_own_directory(home->get(), "quibery", quibery_path, made);
  if (!quibery) return quibery.reason();
  // Creating differs from open_in only in passing Create::yes for the last level. The home and
  // quibery handles close on return; the listener directory's own handle moves into the result.
  if (create) {
    const std::string name(id);
    const std::filesystem::path path = quibery_path / name;
    Result<handoff::UniqueHandle> directory = open_own_directory(quibery->get(), name.c_str(), path, made);
    if (!directory) return directory.reason();
    return ListenerDirectory(std::move(*directory), path);
  }
  return open_in(quibery->get(), quibery_path, id);
}

Result<ListenerDirectory> ListenerDirectory::open_in(handoff::NativeHandle quibery,
                                                     const std::filesystem::path& quibery_path, std::string_view id) {
  const std::string name(id);
  const std::filesystem::path path = quibery_path / name;
  Result<handoff::UniqueHandle> directory = open_own_directory(quibery, name.c_str(), path, Create::no);
  if (!directory) return directory.reason();
  return ListenerDirectory(std::move(*directory), path);
}

// A failed attempt leaves lock_ as it was. On success the returned owner may be empty, because on
// POSIX the lock sits on directory_ itself; both members must therefore live as long as the lock
// is needed.
bool ListenerDirectory::try_lock() {
  std::optional<handoff::UniqueHandle> lock = try_lock_own_directory(directory_.get());
  if (!lock) return false;
  lock_ = std::move(*lock);
  return true;
}

bool ListenerDirectory::has_ready_marker() const {
  return own_entry_kind(directory_.get(), ready_name) == EntryKind::regular;
}

Result<RecordedProcess> ListenerDirectory::recorded_process() const {
  const std::string shown = printable(path_ / record_name);
  auto content = handoff::read_regular_file(directory_.get(), record_name, handoff::Links::refuse);
  if (const auto* error = std::get_if<handoff::ReadError>(&content)) {
    return Reason{shown + " " + handoff::describe(*error)};
  }
  Result<RecordedProcess> parsed = parse_listener_record(std::get<std::string>(content));
  if (!parsed) return Reason{shown + " " + parsed.reason().message};
  return parsed;
}

// The marker comes last, so that once it is created here the inbox and the record are already in
// place; the list command shows a listener without it as stale. A failure stops at that step and
// leaves what earlier steps made.
Done ListenerDirectory::claim(const ListenerRecord& record) {
  const Result<handoff::UniqueHandle> inbox =
      open_own_directory(directory_.get(), inbox_name, inbox_path(), Create::yes);
  if (!inbox) return Reason{"cannot set up the inbox: " + inbox.reason().message};
  if (const Done written =
          replace_own_file(directory_.get(), record_name, path_ / record_name, format_listener_record(record));
      !written) {
    return Reason{"cannot write the listener record: " + written.reason().message};
  }
  if (const Done marked = ensure_own_marker(directory_.get(), ready_name, path_ / ready_name); !marked) {
    return Reason{"cannot create the readiness marker: " + marked.reason().message};
  }
  return {};
}

Done ListenerDirectory::release(ProcessId owner) {
  const Result<RecordedProcess> recorded = recorded_process();
  // An unreadable record, or one naming another process, counts as success with nothing removed:
  // with owner 400 and a recorded pid of 500 the marker stays. The record itself is not deleted
  // here, so the list command can still show its pid as stale.
  if (!recorded || recorded->pid != owner) return {};
  if (const std::error_code error = remove_own_file(directory_.get(), ready_name)) {
    return Reason{"cannot remove the readiness marker " + printable(path_ / ready_name) + ": " + error.message()};
  }
  return {};
}

}  // namespace quib
