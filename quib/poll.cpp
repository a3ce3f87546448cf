#include "poll.hpp"

#include <iostream>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "exit_codes.hpp"
#include "inbox_wait.hpp"
#include "listener_state.hpp"
#include "pending_handoff.hpp"
#include "poll_arguments.hpp"
#include "printable.hpp"
#include "process_identity.hpp"
#include "relay.hpp"
#include "usage.hpp"

namespace quib {
namespace {

// What the handoff step decided: an exit code to end with, or poll here.
using HandoffOutcome = std::optional<int>;

HandoffOutcome hand_off_if_pending(const Environment& environment, const std::string& id,
                                   const std::vector<std::string>& invocation) {
  const std::optional<std::filesystem::path> target = pending_handoff_target(environment);
  if (!target) return std::nullopt;
  // A wrapper hands off itself; it only needs to hear that one is due.
  if (environment.under_wrapper) {
    std::cerr << "HANDOFF_DEFER:" << id << '\n';
    return WRAPPER_DEFER_EXIT_CODE;
  }
  // A relay child leaves the next handoff to the chain root that started it.
  if (environment.handoff_child) {
    std::cerr << "HANDOFF_BUBBLE:" << id << '\n';
    return HANDOFF_DEFER_EXIT_CODE;
  }
  std::cerr << "HANDOFF:" << id << " target=" << printable(*target) << '\n';
  const std::optional<int> relayed = relay_to(*target, invocation);
  if (!relayed) return std::nullopt;
  if (*relayed == HANDOFF_DEFER_EXIT_CODE) {
    std::cerr << "quib: the relay child for " << id << " deferred (exit " << HANDOFF_DEFER_EXIT_CODE
              << "); polling here\n";
    return std::nullopt;
  }
  return *relayed;
}

// True when another live process already listens for this id: it holds the
// listener lock, or the readiness marker is there and the record names a
// running process other than us (a listener that takes no lock, such as an
// older quib's, counts too).
bool duplicate_listener_running(const ListenerDirectory& directory, bool locked, const std::string& id) {
  const bool ready = directory.has_ready_marker();
  if (locked && !ready) return false;
  const Result<RecordedProcess> recorded = directory.recorded_process();
  const RecordedProcess* process = recorded ? &*recorded : nullptr;
  if (locked) {
    if (process == nullptr) {
      std::cerr << "quib: warning: treating the listener record as stale: " << recorded.reason().message << '\n';
      return false;
    }
    if (process->pid == current_process_id() || !is_running(*process)) return false;
  }
  std::cerr << "DUPLICATE: a listener for quib id '" << id << "' is already running";
  if (process != nullptr) std::cerr << " as pid " << process->pid;
  std::cerr << '\n';
  return true;
}

}  // namespace

int run_poll(const Environment& environment, std::span<const std::string_view> poll_arguments,
             const std::vector<std::string>& invocation) {
  const Result<PollArguments> parsed = parse_poll_arguments(poll_arguments);
  if (!parsed) return usage_error(parsed.reason().message);
  const PollArguments& arguments = *parsed;

  if (const HandoffOutcome outcome = hand_off_if_pending(environment, arguments.id, invocation)) return *outcome;

  if (!environment.product_home) {
    std::cerr << "quib poll: no home directory: set HOME, USERPROFILE or QMT_HOME\n";
    return FAILURE_EXIT_CODE;
  }
  Result<ListenerDirectory> opened = ListenerDirectory::open(*environment.product_home, arguments.id, /*create=*/true);
  if (!opened) {
    std::cerr << "quib poll: " << opened.reason().message << '\n';
    return FAILURE_EXIT_CODE;
  }
  ListenerDirectory& directory = *opened;
  // Held until this process ends: of all polls started for one id at once,
  // exactly one gets it.
  const bool locked = directory.try_lock();
  // A handoff child takes over from the quib that handed off to it: the live
  // listener it finds is that one, not a rival, and it listens even when that
  // one still holds the lock.
  if (!environment.handoff_child && duplicate_listener_running(directory, locked, arguments.id)) {
    return FAILURE_EXIT_CODE;
  }

  const ProcessId self = current_process_id();
  const ListenerRecord record{arguments.id, utc_timestamp_now(),      arguments.psyche ? "psyche" : "listen",
                              self,         process_start_time(self), environment.session_id};
  if (const Done claimed = directory.claim(record); !claimed) {
    std::cerr << "quib poll: " << claimed.reason().message << '\n';
    return FAILURE_EXIT_CODE;
  }

  const Done waited =
      wait_for_messages({directory.descriptor(), directory.inbox_path(), arguments.pulse_interval, arguments.once});
  if (!waited) std::cerr << "quib poll: " << waited.reason().message << '\n';

  if (const Done released = directory.release(self); !released) {
    std::cerr << "quib poll: warning: " << released.reason().message << '\n';
  }
  return waited ? SUCCESS_EXIT_CODE : FAILURE_EXIT_CODE;
}

}  // namespace quib
