// One output pipe of a child, read into memory as data arrives, up to a cap.
#pragma once

#include <cstddef>
#include <string>

#include "chunked_bytes.hpp"
#include "owned_fd.hpp"

namespace process::detail {

class OutputStream {
 public:
  OutputStream(OwnedFd read_end, std::size_t cap) : fd_(std::move(read_end)), cap_(cap) {}

  bool is_open() const { return fd_.is_open(); }
  int descriptor() const { return fd_.get(); }
  // More than `cap` bytes arrived; the ones past it were dropped.
  bool capped() const { return capped_; }

  // Reads what the pipe holds now (the descriptor is non-blocking). Closes
  // the stream at its end, and on a read error, after which the stream
  // reads empty. Stops reading once the cap is passed: the run ends then.
  void read_available();
  // Reads what the pipe still holds, then closes it: every writer is gone,
  // or none that is left is waited for.
  void read_rest_and_close();
  // Everything read; the stream must be closed.
  std::string take() { return bytes_.take(); }

 private:
  OwnedFd fd_;
  std::size_t cap_;
  std::size_t size_ = 0;
  bool capped_ = false;
  ChunkedBytes bytes_;
};

}  // namespace process::detail
