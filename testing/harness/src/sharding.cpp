#include "sharding.hpp"

#include "report_file.hpp"

namespace harness {
namespace {

const std::string* find(const Variables& variables, std::string_view name) {
  const auto found = variables.find(name);
  return found == variables.end() ? nullptr : &found->second;
}

}  // namespace

std::variant<std::optional<Shard>, UsageError> shard_for(const Options& options, const Variables& variables) {
  if (options.shard) return options.shard;
  const std::string* total = find(variables, "TEST_TOTAL_SHARDS");
  const std::string* index = find(variables, "TEST_SHARD_INDEX");
  if (total == nullptr && index == nullptr) return std::optional<Shard>();
  if (total == nullptr || index == nullptr) {
    return UsageError{std::string(total == nullptr ? "TEST_SHARD_INDEX" : "TEST_TOTAL_SHARDS") + " is set but " +
                      (total == nullptr ? "TEST_TOTAL_SHARDS" : "TEST_SHARD_INDEX") + " is not: sharding needs both"};
  }
  const std::variant<Shard, UsageError> shard =
      parse_shard(*index + "/" + *total, "TEST_SHARD_INDEX/TEST_TOTAL_SHARDS");
  if (const auto* problem = std::get_if<UsageError>(&shard)) return *problem;
  return std::optional<Shard>(std::get<Shard>(shard));
}

std::optional<UsageError> touch_shard_status_file(const Variables& variables) {
  const std::string* path = find(variables, "TEST_SHARD_STATUS_FILE");
  // Empty means unset, as for XML_OUTPUT_FILE.
  if (path == nullptr || path->empty()) return std::nullopt;
  return touch_report_file("TEST_SHARD_STATUS_FILE", *path);
}

}  // namespace harness
