/*
 * Builds the failure text that entry_for() returns when a case's status is not 0.
 */
#include "harness/case.hpp"

namespace harness {

std::string non_zero_status_text(int code) {
  return "the test returned a termination value with a non-zero status code (" + std::to_string(code) +
         ") which indicates a failure";
}

}  // namespace harness
