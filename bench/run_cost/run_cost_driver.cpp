// Driver for bench/run_cost.sh: what one run of a trivial program costs
// through process::run against starting and waiting for the same program
// bare (posix_spawn, then waitpid), in alternating batches.
//
//   run_cost_driver PROGRAM BATCHES RUNS_PER_BATCH
//
// Prints the median time per start of each and their ratio.
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "process/run.hpp"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// With `own_session`, the child starts in a session of its own, as a run's
// does: on a kernel that groups each session for scheduling (autogroup) that
// alone costs a good part of a start.
double bare(const char* program, int runs, bool own_session) {
  char* argv[] = {const_cast<char*>(program), nullptr};
  posix_spawnattr_t attributes;
  ::posix_spawnattr_init(&attributes);
  if (own_session) ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
  const auto start = Clock::now();
  for (int i = 0; i < runs; ++i) {
    pid_t pid = -1;
    if (::posix_spawn(&pid, program, nullptr, &attributes, argv, environ) != 0) std::exit(3);
    int status = 0;
    ::waitpid(pid, &status, 0);
  }
  const double micros = std::chrono::duration<double, std::micro>(Clock::now() - start).count() / runs;
  ::posix_spawnattr_destroy(&attributes);
  return micros;
}

double through_runner(const char* program, int runs) {
  const process::Command command(program);
  const auto start = Clock::now();
  for (int i = 0; i < runs; ++i) {
    if (process::run(command).exit_code != 0) std::exit(4);
  }
  return std::chrono::duration<double, std::micro>(Clock::now() - start).count() / runs;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: run_cost_driver PROGRAM BATCHES RUNS_PER_BATCH\n");
    return 2;
  }
  const int batches = std::atoi(argv[2]);
  const int runs = std::atoi(argv[3]);
  if (batches < 1 || runs < 1) return 2;
  through_runner(argv[1], 5);  // the first run sets up what every later one shares
  std::vector<double> bare_times;
  std::vector<double> session_times;
  std::vector<double> run_times;
  for (int batch = 0; batch < batches; ++batch) {
    bare_times.push_back(bare(argv[1], runs, false));
    session_times.push_back(bare(argv[1], runs, true));
    run_times.push_back(through_runner(argv[1], runs));
  }
  const double b = median(bare_times);
  const double s = median(session_times);
  const double r = median(run_times);
  std::printf(
      "per start: bare posix_spawn + waitpid %.0f us; the same in a session of its own %.0f us; process::run %.0f "
      "us\nprocess::run / bare: %.2fx (goal: at most 1.30x); process::run / bare in its own session: %.2fx\n",
      b, s, r, r / b, r / s);
  return 0;
}
