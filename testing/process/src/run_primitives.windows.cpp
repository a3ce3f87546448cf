#include <windows.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "command_line.windows.hpp"
#include "cut_text.hpp"
#include "interruption_event.windows.hpp"
#include "job.windows.hpp"
#include "output_pipe.windows.hpp"
#include "process/run.hpp"
#include "run_primitives.hpp"
#include "spawn.windows.hpp"

namespace process::detail {
namespace {

using std::chrono::milliseconds;

// The exit code a run gives the processes it kills (Windows has no signals:
// a killed process ends with the code its killer chose).
constexpr UINT killed_exit_code = 1;
// Without an event to wake on, a run looks for an interruption this often.
constexpr milliseconds interruption_check_interval{100};
// Once everything in the job is dead only a process outside it can hold an
// output open; what it writes later is not waited for longer than this.
constexpr milliseconds writer_outside_grace{2000};

// WaitForMultipleObjects's timeout, rounded up so no wait ends early and spins.
DWORD wait_timeout(std::optional<Clock::time_point> until) {
  if (!until) return INFINITE;
  const auto left = std::chrono::ceil<milliseconds>(*until - Clock::now()).count();
  if (left <= 0) return 0;
  return static_cast<DWORD>(std::min<decltype(left)>(left, INFINITE - 1));
}

}  // namespace

void validate_for_platform(const Command& command) {
  // A line Windows would refuse or cut short is refused before anything starts.
  command_line_for(command);
}

struct PlatformRun::State {
  explicit State(const Command& command) : out(command.output_cap), err(command.output_cap) {
    out.start();
    err.start();
    child = spawn(command, out.write_end(), err.write_end(), job);
    // Only the child (and what it starts) holds the write ends now, so the
    // pipes reach their end when all of those have closed them.
    out.close_write_end();
    err.close_write_end();
  }

  OutputPipe& stream(Stream which) { return which == Stream::out ? out : err; }
  bool child_running() const { return ::WaitForSingleObject(child.process.get(), 0) == WAIT_TIMEOUT; }

  void read_available() {
    for (OutputPipe* pipe : {&out, &err}) {
      while (pipe->is_open() && ::WaitForSingleObject(pipe->event(), 0) == WAIT_OBJECT_0) pipe->read_finished();
    }
  }

  Job job;
  OutputPipe out;
  OutputPipe err;
  StartedProcess child;
  bool child_killed = false;  // still running when the job was killed
};

PlatformRun::PlatformRun(const Command& command) : state_(std::make_unique<State>(command)) {}

PlatformRun::~PlatformRun() = default;

void PlatformRun::wait(std::optional<Clock::time_point> until, bool wake_on_interruption) {
  State& run = *state_;
  std::vector<HANDLE> handles;
  if (run.out.is_open()) handles.push_back(run.out.event());
  if (run.err.is_open()) handles.push_back(run.err.event());
  if (run.child_running()) handles.push_back(run.child.process.get());
  if (wake_on_interruption) {
    if (const HANDLE interruption = interruption_event()) {
      handles.push_back(interruption);
    } else {
      const auto check_at = Clock::now() + interruption_check_interval;
      until = until ? std::min(*until, check_at) : check_at;
    }
  }
  ::WaitForMultipleObjects(static_cast<DWORD>(handles.size()), handles.data(), FALSE, wait_timeout(until));
  run.read_available();
}

bool PlatformRun::child_ended() { return !state_->child_running(); }

bool PlatformRun::output_open(Stream stream) const { return state_->stream(stream).is_open(); }

bool PlatformRun::capped(Stream stream) const { return state_->stream(stream).capped(); }

// Windows has no request to end a process by itself.
bool PlatformRun::ask_to_stop(LeftList&) { return false; }

bool PlatformRun::anything_alive() {
  JOBOBJECT_BASIC_ACCOUNTING_INFORMATION accounting{};
  if (!::QueryInformationJobObject(state_->job.handle(), JobObjectBasicAccountingInformation, &accounting,
                                   sizeof accounting, nullptr)) {
    return true;
  }
  return accounting.ActiveProcesses > 0;
}

void PlatformRun::end(Holders holders_of, LeftList& left) {
  State& run = *state_;
  // Windows does not tell which process holds a pipe: when output is still
  // open, each of them counts as a holder, since one of them holds it.
  const bool held = holders_of.out || holders_of.err;
  for (const JobMember& member : run.job.running(run.child.id)) {
    left.add(member.id, cut_text(member.image, max_left_command_line_bytes), held);
  }
  run.child_killed = run.child_running();
  run.job.kill(killed_exit_code);
  ::WaitForSingleObject(run.child.process.get(), INFINITE);
}

void PlatformRun::abandon() { state_->job.kill(killed_exit_code); }

void PlatformRun::read_rest() {
  // Gives a writer outside the run a short while only.
  State& run = *state_;
  const auto give_up_at = Clock::now() + writer_outside_grace;
  while ((run.out.is_open() || run.err.is_open()) && Clock::now() < give_up_at) {
    std::vector<HANDLE> handles;
    if (run.out.is_open()) handles.push_back(run.out.event());
    if (run.err.is_open()) handles.push_back(run.err.event());
    ::WaitForMultipleObjects(static_cast<DWORD>(handles.size()), handles.data(), FALSE, wait_timeout(give_up_at));
    run.read_available();
  }
  run.out.abandon();
  run.err.abandon();
}

std::string PlatformRun::take_output(Stream stream) { return state_->stream(stream).take(); }

ExitStatus PlatformRun::exit_status() const {
  ExitStatus status;
  DWORD code = 0;
  if (::GetExitCodeProcess(state_->child.process.get(), &code)) status.exit_code = static_cast<std::int32_t>(code);
  status.killed = state_->child_killed;
  return status;
}

}  // namespace process::detail
