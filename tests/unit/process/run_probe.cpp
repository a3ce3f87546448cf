// A program that uses the runner the way the tests cannot from inside their
// own process, because what it does is for good or ends the process:
//
//   run_probe killed PID_FILE      starts a watchdog (process/watchdog.hpp),
//       then a run of a child that leaves processes behind (one in a
//       session of its own that ignores SIGTERM) and never ends, then kills
//       itself with SIGKILL once PID_FILE holds their pids; the watchdog
//       ends by SIGKILL too.
//   run_probe hold PID_FILE        starts a watchdog, then the same run,
//       and waits for it: for a test that ends the program, its watchdog or
//       its front from outside.
//   run_probe fault LIMIT_MS SCRIPT ARG   starts a watchdog, then runs
//       `sh -c SCRIPT sh ARG` with a limit of LIMIT_MS and prints how the run
//       went: "exit= signal= timed_out= held_open= left= seconds=". The
//       script may do anything to this program: stop it, kill it.
//   run_probe tty                  takes a new pseudo-terminal as its
//       controlling terminal, then runs a child that says whether it has
//       one: prints "probe_tty=N child_tty=N child_opened_tty=yes|no".
//
// The child writes "CHILD DAEMON BACKGROUND" pids to PID_FILE.
#include <fcntl.h>
#include <stdlib.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "child_helpers.hpp"
#include "process/run.hpp"
#include "process/watchdog.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

process::Command leaving_child(const fs::path& pid_file) {
  process::Command command("/bin/sh");
  command.args({"-c",
                "setsid sh -c 'trap \"\" TERM; exec sleep 1000' & daemon=$!; "
                "sleep 1000 & background=$!; "
                "until [ \"$(cut -d' ' -f6 /proc/$daemon/stat)\" = $daemon ]; do sleep 0.01; done; "
                "echo $$ $daemon $background > \"$1.tmp\" && mv \"$1.tmp\" \"$1\"; exec sleep 1000",
                "sh", pid_file.string()});
  command.time_limit(120s);
  return command;
}

std::vector<pid_t> wait_for_pids(const fs::path& pid_file) {
  for (int tries = 0; tries < 6000; ++tries) {
    std::ifstream in(pid_file);
    std::vector<pid_t> pids;
    long pid = 0;
    while (in >> pid) pids.push_back(static_cast<pid_t>(pid));
    if (pids.size() == 3) return pids;
    std::this_thread::sleep_for(10ms);
  }
  return {};
}

int killed(const fs::path& pid_file) {
  std::thread([&] { process::run(leaving_child(pid_file)); }).detach();
  if (wait_for_pids(pid_file).empty()) {
    std::cerr << "run_probe: the child never wrote its pids\n";
    return 3;
  }
  std::raise(SIGKILL);
  return 5;
}

int hold(const fs::path& pid_file) {
  process::run(leaving_child(pid_file));
  return 0;
}

int fault(long limit_ms, const char* script, const char* argument) {
  process::Command command("/bin/sh");
  command.args({"-c", script, "sh", argument});
  command.time_limit(std::chrono::milliseconds(limit_ms));
  const auto start = std::chrono::steady_clock::now();
  const process::Finished finished = process::run(command);
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  std::cout << "exit=" << finished.exit_code.value_or(-1) << " signal=" << finished.signal.value_or(0)
            << " timed_out=" << finished.timed_out << " held_open=" << finished.output_held_open
            << " left=" << finished.left_behind_count << " seconds=" << took.count() << '\n';
  return 0;
}

// Field 7 of /proc/PID/stat, the controlling terminal's device (0: none).
std::string terminal_of(const std::string& stat) {
  const std::size_t name_end = stat.rfind(')');
  if (name_end == std::string::npos) return "?";
  std::istringstream fields(stat.substr(name_end + 2));
  std::string field;
  for (int i = 0; i < 5 && fields >> field; ++i) {
  }
  return field;
}

int tty() {
  if (::setsid() < 0) return 3;
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) return 4;
  // Opened without O_NOCTTY by a session leader: it becomes the controlling terminal.
  const int terminal = ::open(::ptsname(master), O_RDWR);
  if (terminal < 0) return 5;
  std::ifstream own("/proc/self/stat");
  std::string own_stat;
  std::getline(own, own_stat);

  process::Command command("/bin/sh");
  command.args({"-c", "cat /proc/$$/stat; if (exec 3<>/dev/tty) 2>/dev/null; then echo yes; else echo no; fi"});
  command.time_limit(std::chrono::seconds(60));
  const process::Finished finished = process::run(command);
  std::istringstream lines(finished.stdout_bytes);
  std::string child_stat;
  std::string opened;
  std::getline(lines, child_stat);
  std::getline(lines, opened);
  std::cout << "probe_tty=" << terminal_of(own_stat) << " child_tty=" << terminal_of(child_stat)
            << " child_opened_tty=" << opened << '\n';
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string_view(argv[1]) == "killed") {
    process::start_watchdog();
    return killed(argv[2]);
  }
  if (argc == 3 && std::string_view(argv[1]) == "hold") {
    process::start_watchdog();
    return hold(argv[2]);
  }
  if (argc == 5 && std::string_view(argv[1]) == "fault") {
    process::start_watchdog();
    return fault(std::strtol(argv[2], nullptr, 10), argv[3], argv[4]);
  }
  if (argc == 2 && std::string_view(argv[1]) == "tty") return tty();
  std::cerr << "usage: run_probe killed|hold PID_FILE | fault LIMIT_MS SCRIPT ARG | tty\n";
  return 2;
}
