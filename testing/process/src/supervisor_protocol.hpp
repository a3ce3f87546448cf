// What a run and its supervisor (the per-run process that starts the child,
// see supervisor/main.cpp) say to each other over two pipes.
#pragma once

#include <cstdint>

namespace process::detail::protocol {

// The descriptors the supervisor is started with, besides the child's three
// standard streams on 0, 1 and 2.
constexpr int report_descriptor = 3;   // supervisor -> run: records below
constexpr int control_descriptor = 4;  // run -> supervisor: one-byte commands

// A report is this header, then `length` bytes of text.
struct ReportHeader {
  std::uint32_t kind;
  std::int32_t value;
  std::uint32_t length;
};

enum ReportKind : std::uint32_t {
  started = 1,       // value: the child's pid (it leads a process group of that id)
  start_failed = 2,  // value: the errno; the supervisor then exits
  exited = 3,        // value: the child's exit code
  signaled = 4,      // value: the signal that ended the child
  left_behind = 5,   // value: pid of a descendant still alive at the end; text: its command line
  done = 6,          // nothing the run started is alive any more; the supervisor then exits
};

// Commands. End of the control stream (the run's process died) means `finish`.
constexpr char finish = 'F';     // kill the child, if still running, and whatever it left
constexpr char terminate = 'T';  // SIGTERM to all of it, SIGKILL after a grace, then as `finish`

// The argument that carries the working directory: empty for none, or this
// prefix followed by the directory (which may itself be empty).
constexpr char directory_prefix = '=';

}  // namespace process::detail::protocol
