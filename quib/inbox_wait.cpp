#include "inbox_wait.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <iostream>
#include <map>
#include <memory>
#include <system_error>
#include <thread>
#include <variant>
#include <vector>

#include "printable.hpp"
#include "standard_output.hpp"
#include "stop_signals.hpp"
#include "unique_fd.hpp"

namespace quib {
namespace {

constexpr std::chrono::milliseconds check_interval{100};

bool is_message_name(std::string_view name) {
  constexpr std::string_view suffix = ".msg";
  return name.size() > suffix.size() && name.substr(name.size() - suffix.size()) == suffix;
}

// Which file a name stood for when it was seen.
struct FileIdentity {
  dev_t device;
  ino_t inode;
  std::int64_t modified_seconds;
  std::int64_t modified_nanoseconds;
  bool operator==(const FileIdentity&) const = default;
};

struct DirectoryCloser {
  void operator()(DIR* directory) const { ::closedir(directory); }
};

class InboxScanner {
 public:
  InboxScanner(int listener_directory, std::filesystem::path inbox)
      : listener_directory_(listener_directory), inbox_(std::move(inbox)) {}

  // Message names not announced before in their present form, sorted; or
  // why the inbox cannot be read.
  std::variant<std::vector<std::string>, std::string> new_messages() {
    // Opened afresh each time, relative to the listener directory: an inbox
    // made anew is seen, a link put in its place is not followed.
    UniqueFd inbox(::openat(listener_directory_, "inbox", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!inbox.valid()) return problem(errno);
    const std::unique_ptr<DIR, DirectoryCloser> entries(::fdopendir(inbox.get()));
    if (!entries) return problem(errno);
    inbox.release();

    std::map<std::string, FileIdentity> present;
    std::vector<std::string> found;
    for (;;) {
      errno = 0;
      const dirent* entry = ::readdir(entries.get());
      if (entry == nullptr) break;
      const std::string_view name(entry->d_name);
      if (!is_message_name(name)) continue;
      struct stat status {};
      // Gone since it was listed, or not a plain file: no message.
      if (::fstatat(::dirfd(entries.get()), entry->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0) continue;
      if (!S_ISREG(status.st_mode)) continue;
      const FileIdentity identity{status.st_dev, status.st_ino, status.st_mtim.tv_sec, status.st_mtim.tv_nsec};
      const auto seen = seen_.find(std::string(name));
      if (seen == seen_.end() || !(seen->second == identity)) found.emplace_back(name);
      present.emplace(name, identity);
    }
    if (errno != 0) return problem(errno);
    // Names that went are forgotten, so a file made anew under one is new.
    seen_ = std::move(present);
    std::sort(found.begin(), found.end());
    return found;
  }

 private:
  std::string problem(int error_number) const {
    return "cannot read the inbox " + printable(inbox_) + ": " +
           std::error_code(error_number, std::generic_category()).message();
  }

  int listener_directory_;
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
