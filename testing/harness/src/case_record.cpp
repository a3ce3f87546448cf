/*
 * Forwards each public call to the object that detail::current_case() returns, so these functions
 * keep no state of their own.
 */
#include "harness/case_record.hpp"

#include <utility>

#include "current_case.hpp"

namespace harness {

std::string_view current_case_name() { return detail::current_case().name(); }

std::optional<std::filesystem::path> kept_directory_root() { return detail::current_case().kept_directory_root(); }

// `note` is taken by value and moved on, which spares a copy of its captures.
void after_case(std::function<std::string(bool failed)> note) { detail::current_case().after_case(std::move(note)); }

void record_case_output(std::string_view stdout_text, std::string_view stderr_text) {
  detail::current_case().record_output(stdout_text, stderr_text);
}

}  // namespace harness
