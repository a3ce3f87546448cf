#include "listener_state.hpp"

#include <signal.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <limits>
#include <system_error>

#include <nlohmann/json.hpp>

#include "file_io.hpp"

namespace quib {
namespace {

std::string describe(const std::filesystem::path& path, const std::error_code& error) {
  return path.string() + ": " + error.message();
}

}  // namespace

std::filesystem::path quibery_directory(const std::filesystem::path& product_home) {
  return product_home / "quibery";
}

ListenerPaths listener_paths(const std::filesystem::path& product_home, std::string_view id) {
  const std::filesystem::path directory = quibery_directory(product_home) / std::string(id);
  return {directory, directory / "inbox", directory / "ready", directory / "info.json"};
}

std::string format_listener_record(const ListenerRecord& record) {
  nlohmann::ordered_json json;
  json["quib_id"] = record.quib_id;
  json["started"] = record.started;
  json["mode"] = record.mode;
  json["pid"] = record.pid;
  json["session_id"] = record.session_id;
  json["state"] = "listener";
  // The session id comes from the environment and may not be valid UTF-8.
  return json.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::variant<pid_t, std::string> recorded_pid(const std::filesystem::path& record_file) {
  auto content = read_whole_file(record_file);
  if (auto* error = std::get_if<std::error_code>(&content)) return "cannot read " + describe(record_file, *error);
  const nlohmann::json json = nlohmann::json::parse(std::get<std::string>(content), nullptr, false);
  if (json.is_discarded()) return record_file.string() + " is not JSON";
  if (!json.is_object()) return record_file.string() + " is not a JSON object";
  const auto pid = json.find("pid");
  if (pid == json.end()) return record_file.string() + " has no \"pid\"";
  // Only a positive id names one process: zero and negative ones would make
  // kill() address process groups. The parser keeps non-negative integers
  // as unsigned numbers.
  constexpr auto max_pid = static_cast<std::uint64_t>(std::numeric_limits<pid_t>::max());
  if (pid->is_number_unsigned()) {
    const auto value = pid->get<std::uint64_t>();
    if (value >= 1 && value <= max_pid) return static_cast<pid_t>(value);
  }
  return record_file.string() + " has no positive whole-number \"pid\" (found " +
         pid->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + ")";
}

bool is_process_alive(pid_t pid) noexcept {
  if (pid <= 0) return false;
  return ::kill(pid, 0) == 0 || errno == EPERM;
}

std::string utc_timestamp_now() {
  const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::tm utc{};
  ::gmtime_r(&now, &utc);
  char text[32];
  const std::size_t length = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return std::string(text, length);
}

std::optional<std::string> claim_listener(const ListenerPaths& paths, const ListenerRecord& record) {
  std::error_code error;
  std::filesystem::create_directories(paths.inbox, error);
  if (error) return "cannot create the inbox " + describe(paths.inbox, error);
  if (std::error_code write_error = replace_file_atomically(paths.record, format_listener_record(record))) {
    return "cannot write the listener record " + describe(paths.record, write_error);
  }
  if (std::error_code write_error = write_empty_file(paths.ready)) {
    return "cannot create the readiness marker " + describe(paths.ready, write_error);
  }
  return std::nullopt;
}

std::optional<std::string> release_listener(const ListenerPaths& paths, pid_t owner) {
  const auto pid = recorded_pid(paths.record);
  const auto* recorded = std::get_if<pid_t>(&pid);
  if (recorded == nullptr || *recorded != owner) return std::nullopt;
  std::error_code error;
  std::filesystem::remove(paths.ready, error);
  if (error) return "cannot remove the readiness marker " + describe(paths.ready, error);
  return std::nullopt;
}

}  // namespace quib
