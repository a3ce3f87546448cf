// Exit codes that callers of quib act on.
#pragma once

namespace quib {

inline constexpr int SUCCESS_EXIT_CODE = 0;
// A command could not do its work (no home, a running duplicate, a file error).
inline constexpr int FAILURE_EXIT_CODE = 1;
// Under a wrapper with another version installed: the wrapper does the handoff.
inline constexpr int WRAPPER_DEFER_EXIT_CODE = 2;
// A handoff child that found yet another version pending: its parent polls.
inline constexpr int HANDOFF_DEFER_EXIT_CODE = 42;
// Bad command line; kept apart from every code above so it never reads as one.
inline constexpr int USAGE_EXIT_CODE = 64;

}  // namespace quib
