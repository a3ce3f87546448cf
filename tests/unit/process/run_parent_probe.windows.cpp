// Guards itself with process::start_watchdog(), as the suite does, then
// runs `RUN_CHILD adopt OWN_PID`: the run's child starts a process with this
// program named as its parent, which puts it outside the run's job. Prints
// "adopted=PID exit=CODE" and ends; nothing it led to may outlive it.
#include <windows.h>

#include <chrono>
#include <iostream>
#include <string>

#include "process/run.hpp"
#include "process/watchdog.hpp"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: run_parent_probe RUN_CHILD\n";
    return 2;
  }
  process::start_watchdog();
  using namespace std::chrono_literals;
  process::Command adopt(argv[1]);
  adopt.args({"adopt", std::to_string(::GetCurrentProcessId())}).time_limit(60s);
  const process::Finished finished = process::run(adopt);
  std::cout << "adopted=" << finished.stdout_bytes << " exit=" << finished.exit_code.value_or(-1) << "\n";
  return 0;
}
