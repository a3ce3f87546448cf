// One output pipe of a child, read into memory as data arrives.
#pragma once

#include <string>

#include "chunked_bytes.hpp"
#include "owned_fd.hpp"

namespace process::detail {

class OutputStream {
 public:
  explicit OutputStream(OwnedFd read_end) : fd_(std::move(read_end)) {}

  bool is_open() const { return fd_.is_open(); }
  int descriptor() const { return fd_.get(); }

  // Reads what the pipe holds now (the descriptor is non-blocking). Closes
  // the stream at its end, and on a read error, after which the stream
  // reads empty.
  void read_available();
  // Reads what the pipe still holds, then closes it: every writer is gone,
  // or none that is left is waited for.
  void read_rest_and_close();
  // Everything read; the stream must be closed.
  std::string take() { return bytes_.take(); }

 private:
  OwnedFd fd_;
  ChunkedBytes bytes_;
};

}  // namespace process::detail
