/*
 * Looks the options up in the thread's current case on each call.
 */
#include "harness/case_options.hpp"

#include "current_case.hpp"

namespace harness {

const CaseOptions& case_options() { return detail::current_case().options(); }

}  // namespace harness
