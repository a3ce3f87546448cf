// `quib whoami`: the agent id used last, from the host's agent-id list.
#pragma once

#include "environment.hpp"

namespace quib {

// Prints the non-empty string "last_used" of home/.claude/LIVE_AGENT_IDS.json;
// exit 1 with the reason on standard error when there is none.
int run_whoami(const Environment& environment);

}  // namespace quib
