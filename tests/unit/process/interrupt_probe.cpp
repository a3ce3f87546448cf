// A program stopped by SIGTERM in the middle of a run: starts a child that
// records its pid in the file named by argv[1] and never ends, waits until
// the pid is there, then sends itself SIGTERM.
#include <chrono>
#include <csignal>
#include <filesystem>
#include <iostream>
#include <thread>

#include "process/run.hpp"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: interrupt_probe PID_FILE\n";
    return 2;
  }
  const std::filesystem::path pid_file = argv[1];
  std::thread running([&] {
    process::Command command("/bin/sh");
    command.args({"-c", "echo $$ > \"$1.tmp\" && mv \"$1.tmp\" \"$1\"; exec sleep 1000", "sh", argv[1]});
    command.time_limit(std::chrono::seconds(120));
    process::run(command);
  });
  running.detach();
  for (int tries = 0; tries < 6000 && !std::filesystem::exists(pid_file); ++tries) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  std::raise(SIGTERM);
  std::cerr << "interrupt_probe: still running after SIGTERM\n";
  return 3;
}
