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
  bool requested() const noexcept { return signal() != 0; }
  // The signal that asked for the stop, 0 while none has.
  int signal() const noexcept { return signal_.load(); }

 private:
  std::atomic<int> signal_{0};
};

}  // namespace harness
