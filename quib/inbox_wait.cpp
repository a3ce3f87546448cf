#include "inbox_wait.hpp"

#include <algorithm>
#include <iostream>
#include <map>
#include <system_error>
#include <thread>
#include <variant>
#include <vector>

#include "own_files.hpp"
#include "printable.hpp"
#include "standard_output.hpp"
#include "stop_signals.hpp"

namespace quib {
namespace {

constexpr std::chrono::milliseconds check_interval{100};

bool is_message_name(std::string_view name) {
  constexpr std::string_view suffix = ".msg";
  return name.size() > suffix.size() && name.substr(name.size() - suffix.size()) == suffix;
}

class InboxScanner {
 public:
  InboxScanner(handoff::NativeHandle listener_directory, std::filesystem::path inbox)
      : listener_directory_(listener_directory), inbox_(std::move(inbox)) {}

  // Message names not announced before in their present form, sorted; or
  // why the inbox cannot be read.
  std::variant<std::vector<std::string>, std::string> new_messages() {
    // Opened afresh each time, relative to the listener directory: an inbox
    // made anew is seen, a link put in its place is not followed.
    auto listed = own_directory_entries(listener_directory_, "inbox");
    if (const auto* error = std::get_if<std::error_code>(&listed)) return problem(*error);

    std::map<std::string, FileIdentity> present;
    std::vector<std::string> found;
    for (const DirectoryEntry& entry : std::get<std::vector<DirectoryEntry>>(listed)) {
      // Not a plain file: no message.
      if (!is_message_name(entry.name) || entry.kind != EntryKind::regular) continue;
      const auto seen = seen_.find(entry.name);
      if (seen == seen_.end() || !(seen->second == entry.identity)) found.push_back(entry.name);
      present.emplace(entry.name, entry.identity);
    }
    // Names that went are forgotten, so a file made anew under one is new.
    seen_ = std::move(present);
    std::sort(found.begin(), found.end());
    return found;
  }

 private:
  std::string problem(const std::error_code& error) const {
    return "cannot read the inbox " + printable(inbox_) + ": " + error.message();
  }

  handoff::NativeHandle listener_directory_;
  std::filesystem::path inbox_;
  std::map<std::string, FileIdentity> seen_;
};

}  // namespace

std::optional<std::string> wait_for_messages(const WaitSettings& settings) {
  using clock = std::chrono::steady_clock;
  install_stop_handlers();
  InboxScanner scanner(settings.listener_directory, settings.inbox);
  clock::time_point next_pulse = clock::now() + settings.pulse_interval;
  while (!stop_requested()) {
    auto scanned = scanner.new_messages();
    if (auto* problem = std::get_if<std::string>(&scanned)) return std::move(*problem);
    const auto& messages = std::get<std::vector<std::string>>(scanned);
    const bool pulse = messages.empty() && clock::now() >= next_pulse;
    if (!messages.empty() || pulse) {
      for (const std::string& name : messages) std::cout << "MESSAGE: " << printable(name) << '\n';
      if (pulse) std::cout << "PULSE_TRIGGER\n";
      // A message printed nowhere was not delivered.
      if (std::optional<std::string> problem = flush_standard_output()) return problem;
      if (settings.once) return std::nullopt;
      next_pulse = clock::now() + settings.pulse_interval;
    }
    std::this_thread::sleep_for(check_interval);
  }
  return std::nullopt;
}

}  // namespace quib
