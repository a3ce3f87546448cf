#include "harness/warning.hpp"

#include <cstdio>
#include <exception>
#include <utility>
#include <vector>

#include "warnings.hpp"

namespace harness {
namespace {

thread_local std::vector<std::string>* case_warnings = nullptr;
std::optional<std::size_t> output_cap_setting;

}  // namespace

void warn_leak(std::string text) {
  if (case_warnings != nullptr) case_warnings->push_back(std::move(text));
}

void warn_left_on_disk(const std::string& message) noexcept {
  try {
    if (case_warnings != nullptr) {
      case_warnings->push_back(message);
      return;
    }
  } catch (const std::exception&) {
    // No memory for the record: say it here instead.
  }
  std::fprintf(stderr, "warning: %s\n", message.c_str());
}

std::optional<std::size_t> output_cap() { return output_cap_setting; }

namespace detail {

CollectedWarnings::CollectedWarnings(std::vector<std::string>& into) : previous_(case_warnings) {
  case_warnings = &into;
}

CollectedWarnings::~CollectedWarnings() { case_warnings = previous_; }

void set_output_cap(std::optional<std::size_t> cap) { output_cap_setting = cap; }

}  // namespace detail
}  // namespace harness
