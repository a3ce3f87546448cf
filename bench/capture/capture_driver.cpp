// Driver for bench/capture.sh.
//   capture_driver write BYTES    writes BYTES to stdout and BYTES to stderr, in
//                                 alternating 64 KiB pieces, then exits 0
//   capture_driver capture BYTES  runs "capture_driver write BYTES" through
//                                 process::run, checks what came back and prints
//                                 "captured=N peak_rss=N" (bytes)
//   capture_driver rate SECONDS   runs /bin/true over and over for about SECONDS
//                                 and prints "runs_per_second=N"
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "process/run.hpp"

namespace {

constexpr std::size_t piece_size = 64 * 1024;

bool write_all(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t written = ::write(fd, data, size);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    data += written;
    size -= static_cast<std::size_t>(written);
  }
  return true;
}

// Byte i of each stream is the low byte of i / 7 plus the stream's number, so
// a piece lost, doubled or swapped between streams shows.
char expected_byte(std::size_t index, int stream) { return static_cast<char>(index / 7 + static_cast<std::size_t>(stream)); }

int write_both(std::size_t bytes) {
  std::vector<char> out(bytes < piece_size ? bytes : piece_size);
  std::vector<char> err(out.size());
  for (std::size_t done = 0; done < bytes;) {
    const std::size_t size = std::min(piece_size, bytes - done);
    for (std::size_t i = 0; i < size; ++i) {
      out[i] = expected_byte(done + i, 1);
      err[i] = expected_byte(done + i, 2);
    }
    if (!write_all(STDOUT_FILENO, out.data(), size) || !write_all(STDERR_FILENO, err.data(), size)) return 1;
    done += size;
  }
  return 0;
}

bool intact(const std::string& bytes, std::size_t size, int stream) {
  if (bytes.size() != size) return false;
  for (std::size_t i = 0; i < size; ++i) {
    if (bytes[i] != expected_byte(i, stream)) return false;
  }
  return true;
}

long peak_rss_bytes() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss * 1024L;
}

int capture(const char* self, std::size_t bytes) {
  process::Command command(self);
  command.args({"write", std::to_string(bytes)});
  const process::Finished finished = process::run(command);
  const long peak = peak_rss_bytes();
  if (finished.exit_code != 0 || !intact(finished.stdout_bytes, bytes, 1) || !intact(finished.stderr_bytes, bytes, 2)) {
    std::fprintf(stderr, "capture_driver: expected %zu intact bytes on each stream and exit 0, got %zu and %zu, exit %d\n",
                 bytes, finished.stdout_bytes.size(), finished.stderr_bytes.size(), finished.exit_code.value_or(-1));
    return 1;
  }
  std::printf("captured=%zu peak_rss=%ld\n", finished.stdout_bytes.size() + finished.stderr_bytes.size(), peak);
  return 0;
}

int rate(double seconds) {
  using Clock = std::chrono::steady_clock;
  const auto start = Clock::now();
  long runs = 0;
  std::chrono::duration<double> elapsed{};
  do {
    const process::Finished finished = process::run(process::Command("/bin/true"));
    if (finished.exit_code != 0) {
      std::fprintf(stderr, "capture_driver: expected /bin/true to exit 0\n");
      return 1;
    }
    ++runs;
    elapsed = Clock::now() - start;
  } while (elapsed.count() < seconds);
  std::printf("runs_per_second=%.0f\n", static_cast<double>(runs) / elapsed.count());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3) {
    const std::string_view mode = argv[1];
    char* end = nullptr;
    errno = 0;
    const double number = std::strtod(argv[2], &end);
    if (errno == 0 && end != argv[2] && *end == '\0' && number >= 0) {
      if (mode == "write") return write_both(static_cast<std::size_t>(number));
      if (mode == "capture") return capture(argv[0], static_cast<std::size_t>(number));
      if (mode == "rate") return rate(number);
    }
  }
  std::fprintf(stderr, "usage: capture_driver write BYTES | capture BYTES | rate SECONDS\n");
  return 2;
}
