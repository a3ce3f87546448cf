#include "inbox_wait.hpp"

#include <algorithm>
#include <iostream>
#include <set>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "stop_signals.hpp"

namespace quib {
namespace {

constexpr std::chrono::milliseconds check_interval{100};

bool is_message_name(const std::string& name) {
  constexpr std::string_view suffix = ".msg";
  return name.size() > suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// Names come from the file system; control bytes would break the one-line
// announcement, so they are shown as '?'.
std::string printable(std::string name) {
  std::replace_if(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; },
                  '?');
  return name;
}

class InboxScanner {
 public:
  explicit InboxScanner(std::filesystem::path inbox) : inbox_(std::move(inbox)) {}

  // Message names not returned before, sorted.
  std::vector<std::string> new_messages() {
    std::vector<std::string> found;
    std::error_code error;
    std::filesystem::directory_iterator entries(inbox_, error);
    for (; !error && entries != std::filesystem::directory_iterator(); entries.increment(error)) {
      std::error_code kind_error;
      if (!entries->is_regular_file(kind_error)) continue;
      std::string name = entries->path().filename().string();
      if (is_message_name(name) && !announced_.contains(name)) found.push_back(std::move(name));
    }
    if (error) {
      warn_once(error);
      return {};
    }
    warned_ = false;
    std::sort(found.begin(), found.end());
    announced_.insert(found.begin(), found.end());
    return found;
  }

 private:
  // A missing or unreadable inbox may come back; one warning per outage.
  void warn_once(const std::error_code& error) {
    if (warned_) return;
    warned_ = true;
    std::cerr << "quib: cannot read the inbox " << inbox_.string() << ": " << error.message() << '\n';
  }

  std::filesystem::path inbox_;
  std::set<std::string> announced_;
  bool warned_ = false;
};

}  // namespace

void wait_for_messages(const WaitSettings& settings) {
  using clock = std::chrono::steady_clock;
  install_stop_handlers();
  InboxScanner scanner(settings.inbox);
  clock::time_point next_pulse = clock::now() + settings.pulse_interval;
  while (!stop_requested()) {
    const std::vector<std::string> messages = scanner.new_messages();
    const bool pulse = messages.empty() && clock::now() >= next_pulse;
    if (!messages.empty() || pulse) {
      for (const std::string& name : messages) std::cout << "MESSAGE: " << printable(name) << '\n';
      if (pulse) std::cout << "PULSE_TRIGGER\n";
      std::cout.flush();
      if (settings.once) return;
      next_pulse = clock::now() + settings.pulse_interval;
    }
    std::this_thread::sleep_for(check_interval);
  }
}

}  // namespace quib
