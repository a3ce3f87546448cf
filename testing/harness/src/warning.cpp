#include "harness/warning.hpp"

#include <cstdio>
#include <exception>
#include <utility>

#include "current_case.hpp"

namespace harness {

void warn_leak(std::string text) { detail::current_case().warn(std::move(text)); }

void warn_left_on_disk(const std::string& message) noexcept {
  try {
    if (detail::current_case().warn(message)) return;
  } catch (const std::exception&) {
    // No memory for the record: say it here instead.
  }
  std::fprintf(stderr, "warning: %s\n", message.c_str());
}

}  // namespace harness
