/*
 * Answers questions about processes from Linux's /proc: which ones exist, their parent, group,
 * session and state, what command they run, and which of them hold a given pipe open. One helper
 * reads the files into strings, other functions parse them, and no state is kept between calls. A
 * process can end between two steps, so a file that cannot be opened or parsed leads to a skipped
 * process or an empty result, not an error. Pipes are matched across processes by inode number.
 */
#include "process_table.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <string_view>
#include <utility>

#include "cut_text.hpp"

namespace process::detail {
namespace {

// The kernel's flag for a process that has begun to exit.
constexpr unsigned long process_exiting_flag = 0x4;

// Reads the next space-separated number at `*at`, moving past it.
bool next_number(const char*& at, long long& value) {
  char* end = nullptr;
  // strtoll reports an out-of-range number through errno, which it does not clear on success.
  errno = 0;
  value = std::strtoll(at, &end, 10);
  if (end == at || errno != 0) return false;
  at = end;
  return true;
}

// The name in /proc/PID/stat stands in parentheses and may itself hold
// spaces and parentheses; the fields after the last ')' are plain:
// state ppid pgrp session tty_nr tpgid flags minflt cminflt majflt cmajflt
// utime stime cutime cstime priority nice num_threads itrealvalue starttime.
bool parse_stat(const std::string& stat, ProcessEntry& entry) {
  // In "7 (a) b) S 1 ..." the last ')' is at index 7, so the state is at 9 and the numbers start
  // at 10; the size check keeps both inside the text.
  const std::size_t name_end = stat.rfind(')');
  if (name_end == std::string::npos || name_end + 4 > stat.size()) return false;
  const char state = stat[name_end + 2];
  const char* at = stat.c_str() + name_end + 3;
  // Index 0 is ppid, which puts flags at 5, num_threads at 16 and starttime at 18. Text with fewer
  // than twenty numbers is rejected before `entry` is touched.
  long long fields[20] = {};
  for (long long& field : fields) {
    if (!next_number(at, field)) return false;
  }
  entry.parent = static_cast<pid_t>(fields[0]);
  entry.group = static_cast<pid_t>(fields[1]);
  entry.session = static_cast<pid_t>(fields[2]);
  const auto flags = static_cast<unsigned long>(fields[5]);
  const long long threads = fields[16];
  entry.start_tick = static_cast<std::uint64_t>(fields[18]);
  const bool dead = state == 'Z' || state == 'X';
  // A zombie main thread with other threads: the process lives on in them.
  entry.live = !dead || threads > 1;
  entry.zombie = dead && !entry.live;
  // State Z with 3 threads gives live, but neither zombie nor exiting: the flags are the main
  // thread's and say nothing of the others.
  entry.exiting = !entry.live ? false : (flags & process_exiting_flag) != 0 && !dead;
  return true;
}

}  // namespace

std::string read_small_file(const char* path, std::size_t max_bytes) {
  std::string text;
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return text;
  char buffer[4096];
  // The bound is tested between reads, so the text can exceed max_bytes by part of a buffer.
  while (text.size() < max_bytes) {
    const ssize_t count = ::read(fd, buffer, sizeof buffer);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) break;
    text.append(buffer, static_cast<std::size_t>(count));
  }
  ::close(fd);
  return text;
}

ProcessEntry read_process(pid_t pid) {
  ProcessEntry entry;
  const std::string path = "/proc/" + std::to_string(pid) + "/stat";
  if (parse_stat(read_small_file(path.c_str(), 4096), entry)) entry.pid = pid;
  return entry;
}

std::vector<ProcessEntry> read_process_table() {
  std::vector<ProcessEntry> entries;
  DIR* proc = ::opendir("/proc");
  if (proc == nullptr) return entries;
  char path[64];
  while (const dirent* item = ::readdir(proc)) {
    if (item->d_name[0] < '1' || item->d_name[0] > '9') continue;
    char* end = nullptr;
    const long pid = std::strtol(item->d_name, &end, 10);
    if (pid <= 0 || *end != '\0') continue;
    std::snprintf(path, sizeof path, "/proc/%ld/stat", pid);
    ProcessEntry entry;
    // A process that ended since readdir listed it yields no text, fails to parse and is left out.
    if (parse_stat(read_small_file(path, 4096), entry)) {
      entry.pid = static_cast<pid_t>(pid);
      entries.push_back(entry);
    }
  }
  ::closedir(proc);
  return entries;
}

std::string command_line_of(pid_t pid, std::size_t max_bytes) {
  const std::string prefix = "/proc/" + std::to_string(pid);
  // The extra byte lets a line over the bound arrive longer than max_bytes, so the cut at the end
  // applies.
  std::string line = read_small_file((prefix + "/cmdline").c_str(), max_bytes + 1);
  while (!line.empty() && line.back() == '\0') line.pop_back();
  for (char& c : line) {
    if (c == '\0') c = ' ';
  }
  if (line.empty()) {
    const std::string stat = read_small_file((prefix + "/stat").c_str(), 4096);
    const std::size_t open = stat.find('(');
    const std::size_t close = stat.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close < open) return line;
    // Zombies and kernel threads have no command line: "42 (sh) Z ..." becomes "[sh]".
    line = '[' + stat.substr(open + 1, close - open - 1) + ']';
  }
  return cut_text(std::move(line), max_bytes);
}

std::uint64_t pipe_inode(int fd) {
  struct stat status {};
  // Zero stands for "not a pipe", and holders_of skips it.
  if (::fstat(fd, &status) != 0 || !S_ISFIFO(status.st_mode)) return 0;
  return static_cast<std::uint64_t>(status.st_ino);
}

std::set<pid_t> holders_of(const std::vector<pid_t>& candidates, const std::vector<std::uint64_t>& inodes) {
  std::set<pid_t> holders;
  std::vector<std::string> wanted;
  for (const std::uint64_t inode : inodes) {
    if (inode != 0) wanted.push_back("pipe:[" + std::to_string(inode) + "]");
  }
  if (wanted.empty()) return holders;
  char link[256];
  for (const pid_t pid : candidates) {
    const std::string directory = "/proc/" + std::to_string(pid) + "/fd";
    DIR* fds = ::opendir(directory.c_str());
    if (fds == nullptr) continue;
    while (const dirent* item = ::readdir(fds)) {
      if (item->d_name[0] == '.') continue;
      // readlinkat adds no terminating NUL, so the target is bounded by the returned length.
      const ssize_t length = ::readlinkat(::dirfd(fds), item->d_name, link, sizeof link - 1);
      if (length <= 0) continue;
      const std::string_view target(link, static_cast<std::size_t>(length));
      bool match = false;
      for (const std::string& pipe : wanted) match = match || target == pipe;
      if (match) {
        holders.insert(pid);
        break;
      }
    }
    ::closedir(fds);
  }
  return holders;
}

std::uint64_t boot_ticks_now() {
  timespec now{};
  ::clock_gettime(CLOCK_BOOTTIME, &now);
  const auto ticks_per_second = static_cast<std::uint64_t>(::sysconf(_SC_CLK_TCK));
  // At 100 ticks a second a tick is 10,000,000 ns, so 12.345 s after boot gives 1234, in the same
  // unit as start_tick.
  const std::uint64_t nanoseconds_per_tick = 1'000'000'000ULL / ticks_per_second;
  return (static_cast<std::uint64_t>(now.tv_sec) * 1'000'000'000ULL + static_cast<std::uint64_t>(now.tv_nsec)) /
         nanoseconds_per_tick;
}

}  // namespace process::detail
