// A request, from another thread, that a run stop early: no case starts after
// it, and a case that fails after it is reported as interrupted.
#pragma once

#include <atomic>

namespace harness {

class Interruption {
 public:
  // Records the signal that asked for the stop; the first request wins.
  void request(int signal) noexcept {
    int none = 0;
    signal_.compare_exchange_strong(none, signal);
  }
  // Asks for the stop without a signal: what the run reports to can no
  // longer be written.
  void request_without_signal() noexcept { without_signal_ = true; }
  bool requested() const noexcept { return signal() != 0 || without_signal_.load(); }
  // The signal that asked for the stop, 0 while none has.
  int signal() const noexcept { return signal_.load(); }

 private:
  std::atomic<int> signal_{0};
  std::atomic<bool> without_signal_{false};
};

}  // namespace harness
