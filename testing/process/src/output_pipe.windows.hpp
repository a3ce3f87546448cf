// One output stream of a child: a pipe whose write end the child inherits
// and whose read end this program reads with overlapped I/O, so one thread
// can wait on both streams, the child, the time limit and an interruption.
#pragma once

#include <windows.h>

#include <array>
#include <cstddef>
#include <string>

#include "owned_handle.windows.hpp"

namespace process::detail {

class OutputPipe {
 public:
  // Keeps at most `cap` bytes: a stream that passes it ends there. Throws
  // RunnerFault when the pipe cannot be made.
  explicit OutputPipe(std::size_t cap);
  OutputPipe(const OutputPipe&) = delete;
  OutputPipe& operator=(const OutputPipe&) = delete;
  ~OutputPipe();

  // The child's end, inheritable; close it here once the child has it.
  HANDLE write_end() const noexcept { return write_end_.get(); }
  void close_write_end() noexcept { write_end_.reset(); }

  // Starts reading; from then on `event()` is signalled whenever a read has
  // finished and read_finished() is to be called.
  void start();
  HANDLE event() const noexcept { return event_.get(); }
  // Takes what the finished read gave and starts the next one, until the
  // last writer closes its end.
  void read_finished();
  bool is_open() const noexcept { return open_; }
  // More than the cap came: the first `cap` bytes are kept, the pipe is no longer read.
  bool capped() const noexcept { return capped_; }

  // Gives up on a writer that holds the pipe open: what is buffered is read
  // first, then the pending read is cancelled.
  void abandon();

  std::string take() { return std::move(bytes_); }

 private:
  void keep_reading();
  void keep(std::size_t count);
  void end();

  OwnedHandle read_end_;
  OwnedHandle write_end_;
  OwnedHandle event_;
  OVERLAPPED overlapped_{};
  std::array<char, 65536> buffer_{};
  std::size_t cap_;
  bool open_ = false;
  bool capped_ = false;
  bool pending_ = false;  // a read is under way and owns buffer_
  std::string bytes_;
};

}  // namespace process::detail
