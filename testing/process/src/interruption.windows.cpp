#include <windows.h>

#include <atomic>

#include "interruption.hpp"
#include "interruption_event.windows.hpp"
#include "process/run.hpp"

namespace process::detail {
namespace {

std::atomic<bool> interrupted{false};

}  // namespace

bool runs_interrupted() noexcept { return interrupted.load(std::memory_order_acquire); }

HANDLE interruption_event() noexcept {
  static const HANDLE event = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);  // lives as long as the program
  return event;
}

}  // namespace process::detail

namespace process {

void interrupt_runs() noexcept {
  // The flag first: a run that starts after this sees it before it waits.
  detail::interrupted.store(true, std::memory_order_release);
  if (const HANDLE event = detail::interruption_event()) ::SetEvent(event);
}

}  // namespace process
