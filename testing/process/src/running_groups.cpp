#include "running_groups.hpp"

#include "process/run.hpp"

#include <array>
#include <atomic>
#include <csignal>
#include <mutex>

namespace process::detail {
namespace {

// A fixed table of lock-free slots: the signal handler may only read it.
// More runs at once than slots is possible but unheard of; those go untracked.
std::array<std::atomic<pid_t>, 1024> groups{};
static_assert(std::atomic<pid_t>::is_always_lock_free);

constexpr int interrupts[] = {SIGINT, SIGTERM, SIGHUP};

extern "C" void kill_groups_and_die(int signal_number) {
  for (const std::atomic<pid_t>& slot : groups) {
    const pid_t group = slot.load(std::memory_order_relaxed);
    if (group > 0) ::kill(-group, SIGKILL);
  }
  // The signal is blocked while this handler runs; it takes its default
  // action, ending the program, as soon as the handler returns.
  ::signal(signal_number, SIG_DFL);
  ::raise(signal_number);
}

}  // namespace

void remember_group(pid_t group) noexcept {
  for (std::atomic<pid_t>& slot : groups) {
    pid_t empty = 0;
    if (slot.compare_exchange_strong(empty, group)) return;
  }
}

void forget_group(pid_t group) noexcept {
  for (std::atomic<pid_t>& slot : groups) {
    pid_t expected = group;
    if (slot.compare_exchange_strong(expected, 0)) return;
  }
}

void kill_groups_on_interrupt() noexcept {
  static std::once_flag installed;
  std::call_once(installed, [] {
    for (const int signal_number : interrupts) {
      struct sigaction current {};
      if (::sigaction(signal_number, nullptr, &current) != 0) continue;
      // A program that handles or ignores the signal itself keeps doing so.
      if ((current.sa_flags & SA_SIGINFO) != 0 || current.sa_handler != SIG_DFL) continue;
      struct sigaction handler {};
      handler.sa_handler = kill_groups_and_die;
      sigemptyset(&handler.sa_mask);
      ::sigaction(signal_number, &handler, nullptr);
    }
  });
}

}  // namespace process::detail

namespace process {

// Placeholder until runs can be cancelled: stops the children of the runs under way.
void interrupt_runs() noexcept {
  for (const std::atomic<pid_t>& slot : detail::groups) {
    const pid_t group = slot.load(std::memory_order_relaxed);
    if (group > 0) ::kill(-group, SIGTERM);
  }
}

}  // namespace process
