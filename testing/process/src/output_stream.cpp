#include "output_stream.hpp"

#include <unistd.h>

#include <cerrno>

namespace process::detail {

void OutputStream::read_available() {
  while (fd_.is_open()) {
    const std::span<char> room = bytes_.room();
    const ssize_t count = ::read(fd_.get(), room.data(), room.size());
    if (count > 0) {
      bytes_.commit(static_cast<std::size_t>(count));
      // A short read means the pipe is empty for now; spare the extra call.
      if (static_cast<std::size_t>(count) < room.size()) return;
      continue;
    }
    if (count < 0 && errno == EINTR) continue;
    if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    // A stream that broke off is reported empty rather than cut short, so no
    // check ever judges a truncated stream as if it were whole.
    if (count < 0) bytes_.clear();
    fd_.close();  // end of stream, or an error that more reading won't cure
  }
}

void OutputStream::read_rest_and_close() {
  read_available();
  fd_.close();
}

}  // namespace process::detail
