// The harness's exit statuses, for callers that tell the outcomes apart.
#pragma once

namespace harness {

inline constexpr int exit_all_passed = 0;
inline constexpr int exit_usage = 2;             // bad command line, variables or surroundings
inline constexpr int exit_bad_registry = 3;      // two cases share a name
inline constexpr int exit_nothing_selected = 4;  // the filters left no case (see --allow-empty)
inline constexpr int exit_report_failed = 5;     // a report could not be written (see stderr)
inline constexpr int exit_failed = 101;          // a case that ran failed, or the harness itself did
// An interrupted run ends by the signal that interrupted it; run() reports it
// as the shell would show it: 128 + the signal number.
inline constexpr int exit_interrupted_base = 128;

}  // namespace harness
