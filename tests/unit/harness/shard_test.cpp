// Sharding: --shard and the TEST_TOTAL_SHARDS / TEST_SHARD_INDEX protocol.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "harness/main.hpp"
#include "harness_run.hpp"
#include "support/scratch_directory.hpp"

using ::testing::HasSubstr;

namespace harness_test {
namespace {

// Seven selected cases, one of them ignored; one left out by the filter.
harness::Registry shard_registry() {
  harness::Registry registry;
  // These six names and "c6_ignored" contain "c" while "other" does not, so the filter "c" selects
  // seven. They sort by their digit, which makes a case's number its position in the selection.
  for (std::string_view name : {"c0", "c1", "c2", "c3", "c4", "c5"}) registry.add(make_case(name));
  registry.add(make_ignored_case("c6_ignored", "later"));
  registry.add(make_case("other"));
  return registry;
}

// Lists names in report order, ignored cases included, so a test can compare both membership and
// order.
std::vector<std::string> reported(const HarnessRun& run) {
  std::vector<std::string> names;
  const nlohmann::json report = json_report(run);  // outlives the loop, unlike a temporary in its head
  for (const auto& entry : report.at("cases")) names.push_back(entry.at("name"));
  return names;
}

// Sets only the variables; the other settings keep their defaults.
harness::RunEnvironment with_variables(std::map<std::string, std::string, std::less<>> variables) {
  harness::RunEnvironment environment;
  environment.variables = std::move(variables);
  return environment;
}

TEST(ShardTest, ShardsTakeTheSelectionRoundRobinInNameOrder) {
  const std::vector<std::string> arguments = {"--format=json", "c"};
  // By hand and by the variables the same.
  const HarnessRun by_option = run_harness(shard_registry(), {"--format=json", "c", "--shard", "1/3"});
  const HarnessRun by_variables =
      run_harness(shard_registry(), arguments, with_variables({{"TEST_TOTAL_SHARDS", "3"}, {"TEST_SHARD_INDEX", "1"}}));
  // A case goes to the shard given by its position modulo the total. Of positions 0 to 6, 1 and 4
  // leave remainder 1 when divided by 3.
  EXPECT_EQ(reported(by_option), (std::vector<std::string>{"c1", "c4"}));
  EXPECT_EQ(reported(by_variables), (std::vector<std::string>{"c1", "c4"}));
  EXPECT_EQ(json_report(by_option).at("started").at("shard"), nlohmann::json({{"index", 1}, {"total", 3}}));
  EXPECT_EQ(json_report(by_option).at("filtered_out"), 6);  // "other" and the five in other shards

  // Any number of shards: disjoint, and together the whole selection, the
  // ignored case reported by exactly one.
  for (const int total : {1, 2, 3, 7, 10}) {
    // A multiset keeps duplicates, so a case reported by two shards fails the comparison; a set
    // would hide it.
    std::multiset<std::string> seen;
    for (int index = 0; index < total; ++index) {
      const std::string shard = std::to_string(index) + "/" + std::to_string(total);
      const HarnessRun run = run_harness(shard_registry(), {"--format=json", "c", "--shard", shard});
      EXPECT_EQ(run.status, harness::exit_all_passed) << shard << run.err;  // an empty shard is fine
      for (const std::string& name : reported(run)) seen.insert(name);
    }
    EXPECT_EQ(seen, (std::multiset<std::string>{"c0", "c1", "c2", "c3", "c4", "c5", "c6_ignored"}))
        << total << " shards";
  }
}

TEST(ShardTest, TheOptionMustAgreeWithTheVariables) {
  const auto variables = with_variables({{"TEST_TOTAL_SHARDS", "3"}, {"TEST_SHARD_INDEX", "1"}});
  const HarnessRun disagreeing = run_harness(shard_registry(), {"--format=json", "c", "--shard=0/2"}, variables);
  EXPECT_EQ(disagreeing.status, harness::exit_usage);
  // The disagreement is found before any report is begun, so standard output stays empty even in
  // JSON format.
  EXPECT_EQ(disagreeing.out, "");
  EXPECT_EQ(disagreeing.err, "error: --shard 0/2 disagrees with TEST_SHARD_INDEX=1 and TEST_TOTAL_SHARDS=3\n");

  // Giving the same shard twice is accepted and does not divide the selection a second time.
  const HarnessRun agreeing = run_harness(shard_registry(), {"--format=json", "c", "--shard=1/3"}, variables);
  EXPECT_EQ(reported(agreeing), (std::vector<std::string>{"c1", "c4"}));
}

TEST(ShardTest, TheBannerCountsShardsFromOne) {
  // The option counts from zero and the banner from one, so index 2 of 3 is printed as "shard 3 of
  // 3".
  for (const auto& [shard, banner] :
       std::vector<std::pair<std::string, std::string>>{{"0/3", "shard 1 of 3"}, {"2/3", "shard 3 of 3"}}) {
    const HarnessRun run = run_harness(shard_registry(), {"c", "--shard", shard});
    EXPECT_THAT(run.out, HasSubstr(" tests, " + banner + "\n"));
  }
}

TEST(ShardTest, BadShardVariablesAreUsageErrors) {
  struct Row {
    std::map<std::string, std::string, std::less<>> variables;
    std::string problem;
  };
  // Values from the variables are quoted as index/total, the form the option uses. The index must
  // be below the total, so 3/3 is refused. An index that is set but empty counts as a bad value,
  // not as a missing one. The last row sets no shard at all: the status file is touched, and can
  // fail, even then.
  const Row rows[] = {
      {{{"TEST_TOTAL_SHARDS", "3"}, {"TEST_SHARD_INDEX", "3"}}, "got '3/3'"},
      {{{"TEST_TOTAL_SHARDS", "0"}, {"TEST_SHARD_INDEX", "0"}}, "got '0/0'"},
      {{{"TEST_TOTAL_SHARDS", "three"}, {"TEST_SHARD_INDEX", "0"}}, "got '0/three'"},
      {{{"TEST_TOTAL_SHARDS", "3"}, {"TEST_SHARD_INDEX", "-1"}}, "got '-1/3'"},
      {{{"TEST_TOTAL_SHARDS", "3"}, {"TEST_SHARD_INDEX", ""}}, "got '/3'"},
      {{{"TEST_TOTAL_SHARDS", "3"}}, "TEST_TOTAL_SHARDS is set but TEST_SHARD_INDEX is not"},
      {{{"TEST_SHARD_INDEX", "0"}}, "TEST_SHARD_INDEX is set but TEST_TOTAL_SHARDS is not"},
      {{{"TEST_SHARD_STATUS_FILE", "/nonexistent/dir/status"}},
       "cannot touch TEST_SHARD_STATUS_FILE '/nonexistent/dir/status'"},
  };
  // Each row must stop the run with a usage error and no report, whatever the cases would have
  // done.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.problem);
    const HarnessRun run = run_harness(shard_registry(), {}, with_variables(row.variables));
    EXPECT_EQ(run.status, harness::exit_usage);
    EXPECT_THAT(run.err, HasSubstr("error: "));
    EXPECT_THAT(run.err, HasSubstr(row.problem));
    EXPECT_EQ(run.out, "");
  }
}

TEST(ShardTest, TheStatusFileIsTouched) {
  // A named object, because the path under it is needed until the last check.
  const support::ScratchDirectory scratch{"harness_shard_"};
  const std::filesystem::path pattern = scratch.path();
  // The test only builds this path and never creates the file, so its existence afterwards comes
  // from the run.
  const std::filesystem::path status = pattern / "status";
  const HarnessRun run = run_harness(
      shard_registry(), {"--format=json"},
      with_variables(
          {{"TEST_TOTAL_SHARDS", "2"}, {"TEST_SHARD_INDEX", "0"}, {"TEST_SHARD_STATUS_FILE", status.string()}}));
  EXPECT_EQ(run.status, harness::exit_all_passed) << run.err;
  EXPECT_TRUE(std::filesystem::exists(status));
}

}  // namespace
}  // namespace harness_test
