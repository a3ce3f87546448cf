// The run of the planned cases: reports opened, each repetition executed and
// counted, the summary reported, and the exit status it makes.
#pragma once

#include <optional>
#include <ostream>
#include <string_view>

#include "harness/main.hpp"
#include "options.hpp"
#include "selection.hpp"

namespace harness {

// Runs `plan` as `options` say (`shard`: the share of it this run has),
// reporting to `out` and to the report files; problems and notices go to
// `err`. Returns the exit status.
int run_selected(const Plan& plan, const Options& options, std::optional<Shard> shard, std::ostream& out,
                 std::ostream& err, std::string_view program, const RunEnvironment& environment);

}  // namespace harness
