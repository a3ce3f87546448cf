// The shard a run takes: from --shard, or from the variables that
// distributed test runners set.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <variant>

#include "options.hpp"

namespace harness {

using Variables = std::map<std::string, std::string, std::less<>>;

// --shard when given, else TEST_SHARD_INDEX of TEST_TOTAL_SHARDS when both
// are set, else none. A problem when a value is not a shard, only one of the
// two variables is set, or --shard and the variables name different shards.
std::variant<std::optional<Shard>, UsageError> shard_for(const Options& options, const Variables& variables);

// Creates TEST_SHARD_STATUS_FILE, or updates its time, when the variable is
// set and not empty: it tells the runner that this program shards. A problem
// when it cannot, or when it names anything but a regular file.
std::optional<UsageError> touch_shard_status_file(const Variables& variables);

}  // namespace harness
