// Interrupts runs for good, so it runs in a process of its own: starts a run
// of `run_child sleep 60000`, calls process::interrupt_runs() half a second
// later and prints what that run and a second one started afterwards returned:
//   "first: interrupted=1 timed_out=0 seconds=N\nsecond: interrupted=1 output=''\n"
#include <chrono>
#include <future>
#include <iostream>
#include <thread>

#include "process/run.hpp"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: run_interrupt_probe RUN_CHILD\n";
    return 2;
  }
  using namespace std::chrono_literals;
  process::Command sleeper(argv[1]);
  sleeper.args({"sleep", "60000"}).time_limit(120s);
  const auto started = std::chrono::steady_clock::now();
  auto first = std::async(std::launch::async, [&] { return process::run(sleeper); });
  std::this_thread::sleep_for(500ms);
  process::interrupt_runs();
  const process::Finished ended = first.get();
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - started);
  process::Command writer(argv[1]);
  writer.args({"write", "out", "err"});
  const process::Finished second = process::run(writer);
  std::cout << "first: interrupted=" << ended.interrupted << " timed_out=" << ended.timed_out
            << " seconds=" << seconds.count() << "\nsecond: interrupted=" << second.interrupted << " output='"
            << second.stdout_bytes << "'\n";
  return 0;
}
