#include "poll.hpp"

#include <unistd.h>

#include <iostream>
#include <optional>
#include <string>
#include <system_error>
#include <variant>
#include <vector>

#include "exit_codes.hpp"
#include "pending_handoff.hpp"
#include "inbox_wait.hpp"
#include "listener_state.hpp"
#include "poll_arguments.hpp"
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
  std::cerr << "HANDOFF:" << id << " target=" << target->string() << '\n';
  const std::optional<int> relayed = relay_to(*target, invocation);
  if (!relayed) return std::nullopt;
  if (*relayed == HANDOFF_DEFER_EXIT_CODE) {
    std::cerr << "quib: the relay child for " << id << " deferred (exit " << HANDOFF_DEFER_EXIT_CODE
              << "); polling here\n";
    return std::nullopt;
  }
  return *relayed;
}

// True when another live process already listens for this id.
bool duplicate_listener_running(const ListenerPaths& paths, const std::string& id) {
  std::error_code error;
  if (!std::filesystem::exists(paths.ready, error)) return false;
  const std::variant<pid_t, std::string> recorded = recorded_pid(paths.record);
  if (const auto* problem = std::get_if<std::string>(&recorded)) {
    std::cerr << "quib: warning: treating the listener record as stale: " << *problem << '\n';
    return false;
  }
  const pid_t pid = std::get<pid_t>(recorded);
  if (pid == ::getpid() || !is_process_alive(pid)) return false;
  std::cerr << "DUPLICATE: a listener for quib id '" << id << "' is already running as pid " << pid << '\n';
  return true;
}

}  // namespace

int run_poll(const Environment& environment, std::span<const std::string_view> poll_arguments,
             const std::vector<std::string>& invocation) {
  std::variant<PollArguments, UsageProblem> parsed = parse_poll_arguments(poll_arguments);
  if (const auto* problem = std::get_if<UsageProblem>(&parsed)) return usage_error(problem->message);
  const PollArguments& arguments = std::get<PollArguments>(parsed);

  if (const HandoffOutcome outcome = hand_off_if_pending(environment, arguments.id, invocation)) return *outcome;

  if (!environment.product_home) {
    std::cerr << "quib poll: no home directory: set HOME, USERPROFILE or QMT_HOME\n";
    return FAILURE_EXIT_CODE;
  }
  const ListenerPaths paths = listener_paths(*environment.product_home, arguments.id);
  // A handoff child takes over from the quib that handed off to it: the live
  // record it finds is that listener's, not a rival's.
  if (!environment.handoff_child && duplicate_listener_running(paths, arguments.id)) return FAILURE_EXIT_CODE;

  const ListenerRecord record{arguments.id, utc_timestamp_now(), arguments.psyche ? "psyche" : "listen", ::getpid(),
                              environment.session_id};
  if (const std::optional<std::string> problem = claim_listener(paths, record)) {
    std::cerr << "quib poll: " << *problem << '\n';
    return FAILURE_EXIT_CODE;
  }

  wait_for_messages({paths.inbox, arguments.pulse_interval, arguments.once});

  if (const std::optional<std::string> warning = release_listener(paths, record.pid)) {
    std::cerr << "quib poll: warning: " << *warning << '\n';
  }
  return SUCCESS_EXIT_CODE;
}

}  // namespace quib
