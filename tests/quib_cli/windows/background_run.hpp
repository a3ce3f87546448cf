// A run of the suite's runner on a thread of its own, for a test that acts
// while the program runs and then ends it from outside.
#pragma once

#include <windows.h>

#include <future>
#include <string>

#include "process/command.hpp"
#include "process/run.hpp"

namespace quib_windows_test {

// The runner starts a program and waits for its end in one call; this makes
// that call on another thread. The run keeps all it does: its job ends
// whatever the program left running, and its streams are read to the end.
class BackgroundRun {
 public:
  explicit BackgroundRun(const process::Command& command);
  // Ends the program first if it still runs, so no test waits for its time limit.
  ~BackgroundRun();
  BackgroundRun(const BackgroundRun&) = delete;
  BackgroundRun& operator=(const BackgroundRun&) = delete;

  // Ends the program the run started (only it, not what it started) with
  // `exit_code`, as a crash or a kill from outside would. Returns false when
  // it is not running.
  bool kill_program(UINT exit_code);

  // Waits for the run's end and gives what it saw.
  process::Finished finish();

 private:
  std::wstring program_file_;
  std::future<process::Finished> run_;
};

}  // namespace quib_windows_test
