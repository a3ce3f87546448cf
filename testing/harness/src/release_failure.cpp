#include "harness/release_failure.hpp"

#include <cstdio>
#include <exception>
#include <utility>

#include "harness/per_thread.hpp"
#include "release_failures.hpp"

namespace harness {
namespace {

struct CaseReleases {
  bool in_case = false;
  std::vector<std::string> failures;
};

CaseReleases& releases() { return per_thread<CaseReleases>(); }

}  // namespace

void fail_at_release(const std::string& message) noexcept {
  try {
    if (releases().in_case) {
      releases().failures.push_back(message);
      return;
    }
  } catch (const std::exception&) {
    // No memory for the record: say it here instead.
  }
  std::fprintf(stderr, "error: %s\n", message.c_str());
}

namespace detail {

void begin_case_releases() {
  releases().failures.clear();
  releases().in_case = true;
}

std::vector<std::string> end_case_releases() {
  releases().in_case = false;
  return std::exchange(releases().failures, {});
}

}  // namespace detail
}  // namespace harness
