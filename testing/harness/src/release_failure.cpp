#include "harness/release_failure.hpp"

#include <cstdio>
#include <exception>

#include "current_case.hpp"

namespace harness {

void fail_at_release(const std::string& message) noexcept {
  try {
    if (detail::current_case().fail_at_release(message)) return;
  } catch (const std::exception&) {
    // No memory for the record: say it here instead.
  }
  std::fprintf(stderr, "error: %s\n", message.c_str());
}

}  // namespace harness
