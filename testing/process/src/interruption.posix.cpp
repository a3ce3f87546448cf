#include "interruption.hpp"

#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>

#include "process/run.hpp"

namespace process::detail {
namespace {

std::atomic<bool> interrupted{false};

// Never read: once written it stays readable for every run that polls it.
int make_descriptor() noexcept { return ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK); }

}  // namespace

bool runs_interrupted() noexcept { return interrupted.load(std::memory_order_acquire); }

int interruption_descriptor() noexcept {
  static const int descriptor = make_descriptor();
  return descriptor;
}

}  // namespace process::detail

namespace process {

void interrupt_runs() noexcept {
  // The flag first: a run that starts after this sees it before it polls.
  detail::interrupted.store(true, std::memory_order_release);
  const int descriptor = detail::interruption_descriptor();
  if (descriptor < 0) return;
  const std::uint64_t one = 1;
  [[maybe_unused]] const ssize_t ignored = ::write(descriptor, &one, sizeof one);
}

}  // namespace process
