#include <windows.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "command_line.windows.hpp"
#include "interruption.hpp"
#include "interruption_event.windows.hpp"
#include "job.windows.hpp"
#include "left_list.hpp"
#include "output_pipe.windows.hpp"
#include "process/run.hpp"
#include "spawn.windows.hpp"
#include "validate_command.hpp"

namespace process {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// The exit code a run gives the processes it kills (Windows has no signals:
// a killed process ends with the code its killer chose).
constexpr UINT killed_exit_code = 1;
// Without an event to wake on, a run looks for an interruption this often.
constexpr milliseconds interruption_check_interval{100};
// Once everything in the job is dead only a process outside it can hold an
// output open; what it writes later is not waited for longer than this.
constexpr milliseconds writer_outside_grace{2000};

Clock::time_point later_by(Clock::time_point now, milliseconds duration) {
  const auto room = std::chrono::duration_cast<milliseconds>(Clock::time_point::max() - now);
  return duration >= room ? Clock::time_point::max() : now + duration;
}

// WaitForMultipleObjects's timeout, rounded up so no wait ends early and spins.
DWORD wait_timeout(std::optional<Clock::time_point> until) {
  if (!until) return INFINITE;
  const auto left = std::chrono::ceil<milliseconds>(*until - Clock::now()).count();
  if (left <= 0) return 0;
  return static_cast<DWORD>(std::min<decltype(left)>(left, INFINITE - 1));
}

// `text` cut to `bound` bytes with "..." at the end, never inside a UTF-8 sequence.
std::string cut(std::string text, std::size_t bound) {
  if (text.size() <= bound) return text;
  std::size_t end = bound - 3;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  text.resize(end);
  return text + "...";
}

class RunState {
 public:
  explicit RunState(const Command& command) : command_(command), out_(command.output_cap), err_(command.output_cap) {}

  Finished run() {
    Finished finished;
    out_.start();
    err_.start();
    child_ = detail::spawn(command_, out_.write_end(), err_.write_end(), job_);
    // Only the child (and what it starts) holds the write ends now, so the
    // pipes reach their end when all of those have closed them.
    out_.close_write_end();
    err_.close_write_end();

    std::optional<Clock::time_point> limit_at;
    if (command_.limit) limit_at = later_by(Clock::now(), *command_.limit);
    bool killed_at_limit = false;
    bool output_open_at_limit = false;
    for (;;) {
      if (detail::runs_interrupted()) {
        finished.interrupted = true;
        job_.kill(killed_exit_code);
        break;
      }
      if (out_.capped() || err_.capped()) {
        note_left(false);
        break;
      }
      if (!child_running() && !out_.is_open() && !err_.is_open()) {
        note_left(false);
        break;
      }
      if (limit_at && Clock::now() >= *limit_at) {
        output_open_at_limit = out_.is_open() || err_.is_open();
        if (child_running()) {
          killed_at_limit = true;
        } else {
          finished.output_held_open = output_open_at_limit;
        }
        note_left(output_open_at_limit);
        break;
      }
      wait(limit_at);
    }
    job_.kill(killed_exit_code);
    ::WaitForSingleObject(child_.process.get(), INFINITE);
    drain();

    finished.stdout_capped = out_.capped();
    finished.stderr_capped = err_.capped();
    left_.move_into(finished);
    finished.stdout_bytes = out_.take();
    finished.stderr_bytes = err_.take();
    DWORD code = 0;
    if (::GetExitCodeProcess(child_.process.get(), &code)) finished.exit_code = static_cast<std::int32_t>(code);
    finished.timed_out = killed_at_limit;
    return finished;
  }

 private:
  // Records what is still in the job besides the child. Windows does not
  // tell which process holds a pipe: when output is still open, each of
  // them counts as a holder, since one of them holds it.
  void note_left(bool output_open) {
    for (const detail::JobMember& member : job_.running(child_.id)) {
      left_.add(member.id, cut(member.image, max_left_command_line_bytes), output_open);
    }
  }

  bool child_running() const { return ::WaitForSingleObject(child_.process.get(), 0) == WAIT_TIMEOUT; }

  // Waits for output, the child's end, an interruption or `until`, and reads what came.
  void wait(std::optional<Clock::time_point> until) {
    std::vector<HANDLE> handles;
    if (out_.is_open()) handles.push_back(out_.event());
    if (err_.is_open()) handles.push_back(err_.event());
    if (child_running()) handles.push_back(child_.process.get());
    if (const HANDLE interruption = detail::interruption_event()) {
      handles.push_back(interruption);
    } else {
      const auto check_at = Clock::now() + interruption_check_interval;
      until = until ? std::min(*until, check_at) : check_at;
    }
    ::WaitForMultipleObjects(static_cast<DWORD>(handles.size()), handles.data(), FALSE, wait_timeout(until));
    read_available();
  }

  void read_available() {
    for (detail::OutputPipe* pipe : {&out_, &err_}) {
      while (pipe->is_open() && ::WaitForSingleObject(pipe->event(), 0) == WAIT_OBJECT_0) pipe->read_finished();
    }
  }

  // Everything in the job is dead: what the pipes hold was written before
  // the end. Reads it, giving a writer outside the run a short while only.
  void drain() {
    const auto give_up_at = Clock::now() + writer_outside_grace;
    while ((out_.is_open() || err_.is_open()) && Clock::now() < give_up_at) {
      std::vector<HANDLE> handles;
      if (out_.is_open()) handles.push_back(out_.event());
      if (err_.is_open()) handles.push_back(err_.event());
      ::WaitForMultipleObjects(static_cast<DWORD>(handles.size()), handles.data(), FALSE, wait_timeout(give_up_at));
      read_available();
    }
    out_.abandon();
    err_.abandon();
  }

  const Command& command_;
  detail::Job job_;
  detail::OutputPipe out_;
  detail::OutputPipe err_;
  detail::StartedProcess child_;
  detail::LeftList left_;
};

}  // namespace

Finished run(const Command& command) {
  detail::validate_command(command);
  // A line Windows would refuse or cut short is refused before anything starts.
  detail::command_line_for(command);
  if (detail::runs_interrupted()) {
    Finished finished;
    finished.interrupted = true;
    return finished;
  }
  RunState state(command);
  return state.run();
}

}  // namespace process
