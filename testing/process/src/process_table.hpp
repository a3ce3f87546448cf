// The processes of this machine as /proc shows them, for finding what a run
// started and left.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace process::detail {

struct ProcessEntry {
  pid_t pid = 0;
  pid_t parent = 0;
  pid_t group = 0;
  pid_t session = 0;
  // Started at this many clock ticks after boot: with the pid, names one
  // process for good.
  std::uint64_t start_tick = 0;
  // Running, sleeping or stopped; also a process whose main thread has
  // exited while another thread lives on (shown as a zombie).
  bool live = false;
  // A zombie with nothing left running: it waits to be reaped.
  bool zombie = false;
  // Has begun to exit: its memory and files are being released, and it is a
  // zombie a moment later. Not counted as left behind.
  bool exiting = false;
};

// The whole of a small file of /proc or of a control group, up to
// `max_bytes`; empty when it cannot be read (the process is gone). Reads
// with plain system calls: it also serves where no descriptor or stream
// can be spared.
std::string read_small_file(const char* path, std::size_t max_bytes);

// Every process /proc lists. A process that starts or ends during the scan
// may be missed or listed dead; callers scan again until nothing is left.
std::vector<ProcessEntry> read_process_table();

// The entry of one process, or one with pid 0 when it is gone.
ProcessEntry read_process(pid_t pid);

// The arguments of `pid` joined by spaces, or its name in brackets when it
// shows none (it is exiting, say), cut to `max_bytes`; empty when it is gone.
std::string command_line_of(pid_t pid, std::size_t max_bytes);

// The identity of the pipe behind a descriptor of this process, 0 when it
// is none.
std::uint64_t pipe_inode(int fd);

// Which of `candidates` hold a descriptor on any of the pipes `inodes`.
std::set<pid_t> holders_of(const std::vector<pid_t>& candidates, const std::vector<std::uint64_t>& inodes);

// Clock ticks since boot, as process start times count them, rounded down.
std::uint64_t boot_ticks_now();

}  // namespace process::detail
