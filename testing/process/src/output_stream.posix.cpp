#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "output_stream.hpp"

namespace process::detail {

void OutputStream::read_available() {
  while (fd_.is_open() && !capped_) {
    std::span<char> room;
    char probe[1];
    if (size_ < cap_) {
      room = bytes_.room();
      room = room.first(std::min(room.size(), cap_ - size_));
    } else {
      room = std::span<char>(probe);  // only to learn whether more is coming
    }
    const ssize_t count = ::read(fd_.get(), room.data(), room.size());
    if (count > 0) {
      if (room.data() == probe) {
        capped_ = true;
        return;
      }
      bytes_.commit(static_cast<std::size_t>(count));
      size_ += static_cast<std::size_t>(count);
      // A short read means the pipe is empty for now; spare the extra call.
      if (static_cast<std::size_t>(count) < room.size()) return;
      continue;
    }
    if (count < 0 && errno == EINTR) continue;
    if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    // A stream that broke off is reported empty rather than cut short, so no
    // check ever judges a truncated stream as if it were whole.
    if (count < 0) {
      bytes_.clear();
      size_ = 0;
    }
    fd_.close();  // end of stream, or an error that more reading won't cure
  }
}

void OutputStream::read_rest_and_close() {
  read_available();
  fd_.close();
}

}  // namespace process::detail
