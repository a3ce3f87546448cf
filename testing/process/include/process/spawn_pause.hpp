// Keeps runs from starting children while this program has a file open for
// writing that it is about to run.
#pragma once

#include <mutex>
#include <shared_mutex>

namespace process {

// A child being started holds a copy of every descriptor of this program
// until its exec closes the close-on-exec ones, and running a file that any
// process holds open for writing fails with ETXTBSY ("text file busy"). So a
// thread that writes an executable (a copy of quib for a test, say) while
// another thread starts a run can make a third run of that copy fail. Hold a
// SpawnPause from opening such a file for writing until closing it: no run
// starts a child meanwhile, and none is half-started when it begins.
class SpawnPause {
 public:
  SpawnPause();
  SpawnPause(const SpawnPause&) = delete;
  SpawnPause& operator=(const SpawnPause&) = delete;

 private:
  std::unique_lock<std::shared_mutex> lock_;
};

}  // namespace process
