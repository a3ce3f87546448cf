// Driver for bench/capture.sh.
//   capture_driver write BYTES    writes BYTES to stdout and BYTES to stderr, in
//                                 alternating 64 KiB pieces, then exits 0
//   capture_driver capture BYTES  runs "capture_driver write BYTES" through
//                                 process::run, checks what came back and prints
//                                 "captured=N peak_rss=N seconds=S" (bytes; the
//                                 run's wall time)
//   capture_driver touch BYTES    fills two fresh strings of BYTES each and prints
//                                 "touched=N seconds=S": the floor under any
//                                 capture of that much
//   capture_driver rate SECONDS   runs /bin/true over and over for about SECONDS
//                                 and prints "runs_per_second=N"
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "process/run.hpp"
#include "support/unique_fd.hpp"

namespace {

constexpr std::size_t piece_size = std::size_t{64} * 1024;

// Piece k of a stream is a fixed pattern of the stream's own, starting with
// k, so a piece lost, doubled or swapped between streams shows, and making
// and checking the bytes costs little beside moving them.
std::vector<char> piece(std::size_t index, int stream) {
  std::vector<char> bytes(piece_size);
  for (std::size_t i = 0; i < piece_size; ++i) bytes[i] = static_cast<char>(i * 31 + static_cast<std::size_t>(stream));
  std::memcpy(bytes.data(), &index, sizeof index);
  return bytes;
}

void number(std::vector<char>& bytes, std::size_t index) { std::memcpy(bytes.data(), &index, sizeof index); }

int write_both(std::size_t bytes) {
  std::vector<char> out = piece(0, 1);
  std::vector<char> err = piece(0, 2);
  for (std::size_t done = 0, index = 0; done < bytes; ++index) {
    const std::size_t size = std::min(piece_size, bytes - done);
    number(out, index);
    number(err, index);
    if (support::write_all(STDOUT_FILENO, {out.data(), size}) ||
        support::write_all(STDERR_FILENO, {err.data(), size})) {
      return 1;
    }
    done += size;
  }
  return 0;
}

bool intact(const std::string& bytes, std::size_t size, int stream) {
  if (bytes.size() != size) return false;
  std::vector<char> expected = piece(0, stream);
  for (std::size_t done = 0, index = 0; done < size; done += piece_size, ++index) {
    number(expected, index);
    if (std::memcmp(bytes.data() + done, expected.data(), std::min(piece_size, size - done)) != 0) return false;
  }
  return true;
}

long peak_rss_bytes() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss * 1024L;
}

int capture(std::size_t bytes) {
  process::Command command(std::filesystem::read_symlink("/proc/self/exe"));
  // Past the default cap: this measures capture, not the cap.
  command.args({"write", std::to_string(bytes)}).cap_output(bytes + 1);
  const auto start = std::chrono::steady_clock::now();
  const process::Finished finished = process::run(command);
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  const long peak = peak_rss_bytes();
  if (finished.exit_code != 0 || !intact(finished.stdout_bytes, bytes, 1) || !intact(finished.stderr_bytes, bytes, 2)) {
    std::fprintf(stderr,
                 "capture_driver: expected %zu intact bytes on each stream and exit 0, got %zu and %zu, exit %d\n",
                 bytes, finished.stdout_bytes.size(), finished.stderr_bytes.size(), finished.exit_code.value_or(-1));
    return 1;
  }
  std::printf("captured=%zu peak_rss=%ld seconds=%.3f\n", finished.stdout_bytes.size() + finished.stderr_bytes.size(),
              peak, took.count());
  return 0;
}

// What a run cannot do faster: taking up that much fresh memory and writing
// it once.
int touch(std::size_t bytes) {
  const auto start = std::chrono::steady_clock::now();
  std::vector<std::string> streams(2);
  for (std::string& stream : streams) stream.assign(bytes, 'x');
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  std::printf("touched=%zu seconds=%.3f\n", streams[0].size() + streams[1].size(), took.count());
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
      if (mode == "capture") return capture(static_cast<std::size_t>(number));
      if (mode == "touch") return touch(static_cast<std::size_t>(number));
      if (mode == "rate") return rate(number);
    }
  }
  std::fprintf(stderr, "usage: capture_driver write BYTES | capture BYTES | touch BYTES | rate SECONDS\n");
  return 2;
}
