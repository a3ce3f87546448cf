/*
 * Settles which shard a run takes and announces sharding through the status file. Both work from
 * the variables passed in, not from the process environment, and return a problem as a value for
 * the caller to print.
 */
#include "sharding.hpp"

#include "report_file.hpp"

namespace harness {
namespace {

// Null means unset, which an empty value is not. The pointer leads into the map, so it is valid
// only while the entry stays there.
const std::string* find(const Variables& variables, std::string_view name) {
  const auto found = variables.find(name);
  return found == variables.end() ? nullptr : &found->second;
}

}  // namespace

std::variant<std::optional<Shard>, UsageError> shard_for(const Options& options, const Variables& variables) {
  const std::string* total = find(variables, "TEST_TOTAL_SHARDS");
  const std::string* index = find(variables, "TEST_SHARD_INDEX");
  if (total == nullptr && index == nullptr) return options.shard;
  // Exactly one is missing here; the message names the one that is set first, then the other.
  if (total == nullptr || index == nullptr) {
    return UsageError{std::string(total == nullptr ? "TEST_SHARD_INDEX" : "TEST_TOTAL_SHARDS") + " is set but " +
                      (total == nullptr ? "TEST_TOTAL_SHARDS" : "TEST_SHARD_INDEX") + " is not: sharding needs both"};
  }
  // Joined as one text, so index "1" and total "4" are parsed as "1/4". The second argument names
  // the variables as the source of the value.
  const std::variant<Shard, UsageError> shard =
      parse_shard(*index + "/" + *total, "TEST_SHARD_INDEX/TEST_TOTAL_SHARDS");
  if (const auto* problem = std::get_if<UsageError>(&shard)) return *problem;
  const Shard from_variables = std::get<Shard>(shard);
  // Two sources that disagree would run a share nobody asked for.
  if (options.shard && (options.shard->index != from_variables.index || options.shard->total != from_variables.total)) {
    return UsageError{"--shard " + std::to_string(options.shard->index) + "/" + std::to_string(options.shard->total) +
                      " disagrees with TEST_SHARD_INDEX=" + *index + " and TEST_TOTAL_SHARDS=" + *total};
  }
  // Also reached when --shard was given and names the same shard as the variables.
  return std::optional<Shard>(from_variables);
}

std::optional<UsageError> touch_shard_status_file(const Variables& variables) {
  const std::string* path = find(variables, "TEST_SHARD_STATUS_FILE");
  // Empty means unset, as for XML_OUTPUT_FILE.
  if (path == nullptr || path->empty()) return std::nullopt;
  return touch_report_file("TEST_SHARD_STATUS_FILE", *path);
}

}  // namespace harness
