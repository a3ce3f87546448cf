#include "run_cgroup.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string_view>
#include <system_error>
#include <thread>

#include "owned_fd.hpp"
#include "process_table.hpp"

namespace process::detail {
namespace {

constexpr const char* controller = "pids";
constexpr const char* directory_prefix = "handoff-runs-";

// A small file of /proc or of a group, whole (a group's list of processes
// included); empty when it cannot be read.
std::string read_whole(const std::string& path) { return read_small_file(path.c_str(), 1 << 20); }

// Whether the group at `absolute` holds no process: its list read whole,
// and empty.
bool holds_no_process(const std::string& absolute) {
  const OwnedFd fd(::open((absolute + "/cgroup.procs").c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.is_open()) return false;
  char byte = 0;
  ssize_t count = 0;
  while ((count = ::read(fd.get(), &byte, 1)) < 0 && errno == EINTR) {
  }
  return count == 0;
}

bool write_number(int fd, long number) {
  const std::string text = std::to_string(number);
  ssize_t written = 0;
  while ((written = ::write(fd, text.data(), text.size())) < 0 && errno == EINTR) {
  }
  return written == static_cast<ssize_t>(text.size());
}

bool write_number_to(const std::string& path, long number) {
  const OwnedFd fd(::open(path.c_str(), O_WRONLY | O_CLOEXEC));
  return fd.is_open() && write_number(fd.get(), number);
}

// The pieces of `text` between `separator`s (without iostreams: this runs
// under the first run, whatever descriptors are left).
std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> pieces;
  for (;;) {
    const std::size_t end = text.find(separator);
    pieces.push_back(text.substr(0, end));
    if (end == std::string_view::npos) return pieces;
    text.remove_prefix(end + 1);
  }
}

bool has_item(std::string_view list, std::string_view item) {
  for (const std::string_view one : split(list, ',')) {
    if (one == item) return true;
  }
  return false;
}

// The numbers of a listing such as cgroup.procs, one a line.
std::vector<pid_t> numbers_in(const std::string& listing) {
  std::vector<pid_t> numbers;
  for (const std::string_view line : split(listing, '\n')) {
    pid_t number = 0;
    const auto [end, problem] = std::from_chars(line.data(), line.data() + line.size(), number);
    if (problem == std::errc{} && end == line.data() + line.size() && number > 0) numbers.push_back(number);
  }
  return numbers;
}

// The path inside the hierarchy of the group a process is in, from the text
// of its /proc/PID/cgroup ("ID:CONTROLLERS:PATH" lines); nullopt when it
// names none.
std::optional<std::string> group_in(const std::string& listing) {
  for (const std::string_view line : split(listing, '\n')) {
    const std::size_t first = line.find(':');
    const std::size_t second = first == std::string_view::npos ? first : line.find(':', first + 1);
    if (second == std::string_view::npos) continue;
    if (has_item(line.substr(first + 1, second - first - 1), controller)) return std::string(line.substr(second + 1));
  }
  return std::nullopt;
}

// Where the hierarchy is mounted and this process's own group in it.
struct Home {
  std::string absolute;  // the directory of this process's group
  std::string relative;  // its path inside the hierarchy ("/" at the top)
};

std::optional<Home> find_home() {
  const std::optional<std::string> own = group_in(read_whole("/proc/self/cgroup"));
  if (!own) return std::nullopt;
  // mountinfo: ID PARENT MAJ:MIN ROOT MOUNT_POINT OPTIONS [TAGS...] - TYPE SOURCE SUPER_OPTIONS
  const std::string mounts = read_whole("/proc/self/mountinfo");
  for (const std::string_view line : split(mounts, '\n')) {
    const std::vector<std::string_view> fields = split(line, ' ');
    std::size_t dash = 6;
    while (dash < fields.size() && fields[dash] != "-") ++dash;
    if (dash + 3 >= fields.size()) continue;
    const std::string_view root = fields[3];
    const std::string_view mount_point = fields[4];
    if (fields[dash + 1] != "cgroup" || !has_item(fields[dash + 3], controller) || !has_item(fields[5], "rw")) {
      continue;
    }
    // Mounted together with a controller that shares out the machine among
    // sibling groups, a group of its own would change how a run's processes
    // are served.
    bool shares_out = false;
    for (const std::string_view sharing : {"cpu", "cpuset", "memory", "blkio", "io"}) {
      shares_out = shares_out || has_item(fields[dash + 3], sharing);
    }
    if (shares_out) return std::nullopt;
    // A mount of part of the hierarchy shows the groups below its root.
    std::string_view inside = *own;
    if (root != "/") {
      if (!inside.starts_with(root) || (inside.size() > root.size() && inside[root.size()] != '/')) continue;
      inside.remove_prefix(root.size());
    }
    if (mount_point.find('\\') != std::string_view::npos) continue;  // an escaped name: not worth decoding
    std::string absolute(mount_point);
    if (!inside.empty() && inside != "/") absolute += inside;
    return Home{absolute, *own};
  }
  return std::nullopt;
}

std::string joined(const std::string& directory, const std::string& name) {
  return directory.back() == '/' ? directory + name : directory + "/" + name;
}

// Kills what is in a group and removes it, for a while; whether it is gone.
bool empty_and_remove(const std::string& group) {
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  for (;;) {
    if (::rmdir(group.c_str()) == 0 || errno == ENOENT) return true;
    if (errno != EBUSY || std::chrono::steady_clock::now() >= give_up) return false;
    for (const pid_t pid : numbers_in(read_whole(joined(group, "cgroup.procs")))) {
      if (pid > 1 && pid != ::getpid()) ::kill(pid, SIGKILL);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

// Removes a program's directory of groups with the groups in it.
void remove_directory_of_groups(const std::string& directory) {
  if (DIR* groups = ::opendir(directory.c_str())) {
    std::vector<std::string> names;
    while (const dirent* item = ::readdir(groups)) {
      if (item->d_type == DT_DIR && item->d_name[0] != '.') names.emplace_back(item->d_name);
    }
    ::closedir(groups);
    for (const std::string& name : names) empty_and_remove(joined(directory, name));
  }
  ::rmdir(directory.c_str());
}

void sweep_in(const std::string& home) {
  DIR* listing = ::opendir(home.c_str());
  if (listing == nullptr) return;
  std::vector<std::string> names;
  while (const dirent* item = ::readdir(listing)) {
    if (item->d_type == DT_DIR && std::string_view(item->d_name).starts_with(directory_prefix)) {
      names.emplace_back(item->d_name);
    }
  }
  ::closedir(listing);
  for (const std::string& name : names) {
    const std::string directory = joined(home, name);
    const OwnedFd lock(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // Held by the program that made it, for as long as it lives.
    if (!lock.is_open() || ::flock(lock.get(), LOCK_EX | LOCK_NB) != 0) continue;
    remove_directory_of_groups(directory);
  }
}

// This program's directory of groups.
class Directory {
 public:
  // Made once, on the first run; nullptr where groups cannot be had.
  static const Directory* get() {
    static const std::unique_ptr<Directory> directory = make();
    return directory.get();
  }

  ~Directory() {
    // A process forked from this program (and not exec'd) shares this
    // object, but not the directory.
    if (::getpid() == maker_) remove_directory_of_groups(absolute_);
  }
  Directory(const Directory&) = delete;
  Directory& operator=(const Directory&) = delete;

  // A new group, empty; nullopt when it cannot be made.
  std::optional<std::string> new_group() const {
    const std::string name = "run-" + std::to_string(next_.fetch_add(1, std::memory_order_relaxed));
    if (::mkdir(joined(absolute_, name).c_str(), 0700) != 0) return std::nullopt;
    return relative_ + "/" + name;
  }

  // An empty group for a run: one an earlier run gave back (making and
  // removing a group costs more than the run of a small program), else a
  // new one; nullopt when none can be made.
  std::optional<std::string> take_group() const {
    {
      const std::lock_guard<std::mutex> lock(free_mutex_);
      if (!free_groups_.empty()) {
        std::string group = std::move(free_groups_.back());
        free_groups_.pop_back();
        return group;
      }
    }
    return new_group();
  }

  // Keeps an emptied group for the next run; the program's end removes it.
  void give_back(std::string relative) const {
    const std::lock_guard<std::mutex> lock(free_mutex_);
    free_groups_.push_back(std::move(relative));
  }

  std::string absolute_of(const std::string& relative) const { return absolute_ + relative.substr(relative_.size()); }
  bool inside(const std::string& relative) const { return relative.rfind(relative_ + "/", 0) == 0; }
  // Moves the calling thread back to the program's own group.
  bool leave() const { return write_number(home_tasks_.get(), static_cast<long>(::gettid())); }

 private:
  Directory(std::string absolute, std::string relative, OwnedFd lock, OwnedFd home_tasks)
      : absolute_(std::move(absolute)),
        relative_(std::move(relative)),
        lock_(std::move(lock)),
        home_tasks_(std::move(home_tasks)),
        maker_(::getpid()) {}

  static std::unique_ptr<Directory> make() {
    const std::optional<Home> home = find_home();
    if (!home || ::access(home->absolute.c_str(), W_OK) != 0) return nullptr;
    sweep_in(home->absolute);
    OwnedFd home_tasks(::open(joined(home->absolute, "tasks").c_str(), O_WRONLY | O_CLOEXEC));
    if (!home_tasks.is_open()) return nullptr;
    // A sweep by another program may take a directory between its making
    // and its locking: then it is made again.
    for (int attempt = 0; attempt < 3; ++attempt) {
      std::string name = std::string(directory_prefix) + std::to_string(::getpid()) + "-XXXXXX";
      std::string absolute = joined(home->absolute, name);
      if (::mkdtemp(absolute.data()) == nullptr) return nullptr;
      name = absolute.substr(absolute.rfind('/') + 1);
      OwnedFd lock(::open(absolute.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
      if (!lock.is_open() || ::flock(lock.get(), LOCK_EX | LOCK_NB) != 0) continue;
      const std::string relative = home->relative == "/" ? "/" + name : home->relative + "/" + name;
      std::unique_ptr<Directory> made(new Directory(absolute, relative, std::move(lock), OwnedFd()));
      made->home_tasks_ = std::move(home_tasks);
      if (made->works()) return made;
      home_tasks = std::move(made->home_tasks_);
      remove_directory_of_groups(absolute);
    }
    return nullptr;
  }

  // Whether a thread can go into a group here and back.
  bool works() const {
    const std::optional<std::string> trial = new_group();
    if (!trial) return false;
    bool entered = write_number_to(joined(absolute_of(*trial), "tasks"), static_cast<long>(::gettid()));
    const bool left = !entered || leave();
    const bool removed = ::rmdir(absolute_of(*trial).c_str()) == 0;
    return entered && left && removed;
  }

  std::string absolute_;
  std::string relative_;
  OwnedFd lock_;
  OwnedFd home_tasks_;
  pid_t maker_;
  mutable std::atomic<unsigned long> next_{0};
  mutable std::mutex free_mutex_;
  mutable std::vector<std::string> free_groups_;
};

}  // namespace

std::shared_ptr<RunCgroup> RunCgroup::make() {
  const Directory* directory = Directory::get();
  if (directory == nullptr) return nullptr;
  std::optional<std::string> relative = directory->take_group();
  if (!relative) return nullptr;
  return std::make_shared<RunCgroup>(std::move(*relative));
}

RunCgroup::RunCgroup(std::string relative) : relative_(std::move(relative)) {}

RunCgroup::~RunCgroup() {
  const Directory* directory = Directory::get();
  const std::string absolute = directory->absolute_of(relative_);
  // Nothing in it (no process, no thread of this program): as good as new.
  if (holds_no_process(absolute)) {
    try {
      directory->give_back(relative_);
      return;
    } catch (...) {
      // No memory to keep it: removed below instead.
    }
  }
  // Empty by now but for a process stuck in the kernel past the run's
  // bound for reaping: the program's end (or the next sweep) takes that.
  for (int attempt = 0; attempt < 20; ++attempt) {
    if (::rmdir(absolute.c_str()) == 0 || errno != EBUSY) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

RunCgroup::ThreadInside::ThreadInside(const RunCgroup* group) {
  if (group == nullptr) return;
  entered_ =
      write_number_to(joined(Directory::get()->absolute_of(group->relative_), "tasks"), static_cast<long>(::gettid()));
}

RunCgroup::ThreadInside::~ThreadInside() {
  if (entered_) Directory::get()->leave();
}

std::vector<pid_t> RunCgroup::members() const {
  std::vector<pid_t> pids = numbers_in(read_whole(joined(Directory::get()->absolute_of(relative_), "cgroup.procs")));
  std::erase(pids, ::getpid());
  return pids;
}

RunCgroup::Place RunCgroup::place_of(pid_t pid, const RunCgroup* group) {
  const Directory* directory = Directory::get();
  if (directory == nullptr) return Place::elsewhere;
  const std::string listing = read_whole("/proc/" + std::to_string(pid) + "/cgroup");
  if (listing.empty()) return Place::gone;
  const std::optional<std::string> found = group_in(listing);
  if (!found) return Place::elsewhere;
  if (group != nullptr && *found == group->relative_) return Place::this_group;
  return directory->inside(*found) ? Place::another_run : Place::elsewhere;
}

void sweep_dead_run_cgroups() noexcept {
  try {
    if (const std::optional<Home> home = find_home()) sweep_in(home->absolute);
  } catch (...) {
    // Out of memory: what is left is swept by the next program.
  }
}

}  // namespace process::detail
