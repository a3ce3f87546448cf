#include "output_stream.hpp"

#include <unistd.h>

#include <array>
#include <cerrno>

namespace process::detail {

bool OutputStream::read_available() {
  std::array<char, 64 * 1024> buffer;
  for (;;) {
    const ssize_t count = ::read(fd_.get(), buffer.data(), buffer.size());
    if (count > 0) {
      sink_.append(buffer.data(), static_cast<std::size_t>(count));
      return false;
    }
    if (count < 0 && errno == EINTR) continue;
    if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return false;
    // A stream that broke off is reported empty rather than cut short, so no
    // check ever judges a truncated stream as if it were whole.
    if (count < 0) sink_.clear();
    fd_.close();  // end of stream, or an error that more reading won't cure
    return true;
  }
}

}  // namespace process::detail
