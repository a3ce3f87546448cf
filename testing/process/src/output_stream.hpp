// One output pipe of a child, read into a byte string as data arrives.
#pragma once

#include <string>

#include "owned_fd.hpp"

namespace process::detail {

class OutputStream {
 public:
  OutputStream(OwnedFd read_end, std::string& sink) : fd_(std::move(read_end)), sink_(sink) {}

  bool is_open() const { return fd_.is_open(); }
  int descriptor() const { return fd_.get(); }

  // Appends what the pipe holds now. Closes the stream at its end, and on a
  // read error, after which the stream reads empty. Returns true when it closed.
  bool read_available();
  // Gives up on the rest (a holder of the pipe outlived the time limit).
  void stop() { fd_.close(); }

 private:
  OwnedFd fd_;
  std::string& sink_;
};

}  // namespace process::detail
