// interrupt_runs() holds for good in the program that calls it, so it is
// called here, in a program of its own:
//
//   run_interrupt_probe RUN_CHILD DIRECTORY
//
// starts a run of run_child that starts a process ignoring SIGTERM in a
// session of its own (where the platform has signals and sessions) and never
// ends; once both have written their pids to DIRECTORY, calls
// process::interrupt_runs(), then starts a second run. Prints what the two
// returned and which of the pids were still alive when the first returned:
//
//   first interrupted=1 timed_out=0 exit=N|none signal=N|none left=N alive=PID,...
//   second interrupted=1 started=0 output=0
#include <chrono>
#include <filesystem>
#include <future>
#include <iostream>
#include <string>
#include <thread>

#include "process/run.hpp"
#include "run_helpers.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string path_text(const fs::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

bool wait_for_files(const fs::path& first, const fs::path& second) {
  for (int tries = 0; tries < 6000; ++tries) {
    if (fs::exists(first) && fs::exists(second)) return true;
    std::this_thread::sleep_for(10ms);
  }
  return false;
}

std::string optional_text(const std::optional<int>& value) { return value ? std::to_string(*value) : "none"; }

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: run_interrupt_probe RUN_CHILD DIRECTORY\n";
    return 2;
  }
  const fs::path child_file = fs::path(argv[2]) / "child";
  const fs::path descendant_file = fs::path(argv[2]) / "descendant";
  const fs::path second_file = fs::path(argv[2]) / "second";
  process::Command leaving(argv[1]);
  leaving.args({"start", "detached", "5", "ignore-term", "setsid", "record", path_text(descendant_file), "hang",
                "record", path_text(child_file), "hang"});
  leaving.time_limit(120s);
  auto first = std::async(std::launch::async, [&] { return process::run(leaving); });
  if (!wait_for_files(child_file, descendant_file)) {
    std::cerr << "run_interrupt_probe: the child and what it started never wrote their pids\n";
    return 3;
  }
  process::interrupt_runs();
  // The grace before the kill is a second; this only bounds a run that never returns.
  if (first.wait_for(30s) != std::future_status::ready) {
    std::cerr << "run_interrupt_probe: the run was still under way 30 s after interrupt_runs()\n";
    return 4;
  }
  const process::Finished finished = first.get();
  std::cout << "first interrupted=" << finished.interrupted << " timed_out=" << finished.timed_out
            << " exit=" << optional_text(finished.exit_code) << " signal=" << optional_text(finished.signal)
            << " left=" << finished.left_behind_count << " alive=";
  for (const fs::path& file : {child_file, descendant_file}) {
    const std::int64_t pid = std::stoll(process_test::read_file(file));
    if (!process_test::has_ended(pid)) std::cout << pid << ',';
  }
  std::cout << '\n';

  process::Command second(argv[1]);
  second.args({"record", path_text(second_file), "out", "written"});
  const process::Finished after = process::run(second);
  std::cout << "second interrupted=" << after.interrupted << " started=" << fs::exists(second_file)
            << " output=" << after.stdout_bytes.size() << '\n';
  return 0;
}
