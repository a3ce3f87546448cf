// The JSON report streams one event per line as cases finish; XML_OUTPUT_FILE
// receives a JUnit report beside the chosen format.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "harness/check.hpp"
#include "harness/main.hpp"
#include "harness_run.hpp"
#include "support/scratch_directory.hpp"

using ::testing::HasSubstr;

namespace harness_test {
namespace {

// Lets a running case read the report written so far. It is set only while the run below lasts,
// because it points to a local stream of that test.
const std::ostringstream* live_out = nullptr;

// Fails unless the report already holds the first case's event: the JSON
// report must not wait for the run's end.
std::optional<std::string> second_sees_first_reported() {
  // Relies on the run using one test thread: a_first has then finished before this case starts.
  // With more threads its event might not be there yet.
  const std::string so_far = live_out->str();
  harness::check_contains(so_far, "\"name\":\"a_first\"", "expected a_first's event, saw: " + so_far);
  return std::nullopt;
}

TEST(ReportStreamTest, JsonWritesEachCaseAsItFinishesBetweenStartedAndSummary) {
  harness::Registry registry;
  registry.add(make_case("a_first"));
  registry.add(make_case("b_second", &second_sees_first_reported));
  registry.add(make_ignored_case("c_ignored", "later"));
  std::ostringstream out;
  std::ostringstream err;
  // The pointer has to be set before the run starts, since b_second reads it from inside.
  // harness::run is called directly because the case needs the very stream the report goes to.
  live_out = &out;
  const int status = harness::run("suite", {"--format=json", "--test-threads=1"}, registry, out, err);
  live_out = nullptr;
  EXPECT_EQ(status, harness::exit_all_passed) << out.str();

  std::istringstream lines(out.str());
  std::vector<nlohmann::json> events;
  // Each line is parsed by itself, so an event spread over several lines would throw here and fail
  // the test.
  for (std::string line; std::getline(lines, line);) events.push_back(nlohmann::json::parse(line));
  // Seven events: the run header, the ignored case, a start and an outcome for each of the two
  // cases that run, and the summary. 1 + 1 + 2 + 2 + 1 = 7.
  ASSERT_EQ(events.size(), 7u) << out.str();
  for (const nlohmann::json& event : events) EXPECT_FALSE(event.contains("type")) << "one key, \"event\": " << event;
  // "total" includes the ignored case and "running" does not, hence 3 and 2.
  EXPECT_EQ(events[0], nlohmann::json::parse(R"({"event":"run","total":3,"running":2,
                                                 "filtered_out":0,"repeat":1,"seed":null,"shard":null})"));
  EXPECT_EQ(events[1].at("name"), "c_ignored");  // ignored cases are reported before the others run
  // Each case that runs: a start event, then its outcome.
  EXPECT_EQ(events[2], nlohmann::json::parse(R"({"event":"started","name":"a_first","repetition":1})"));
  EXPECT_EQ(events[3].at("name"), "a_first");
  EXPECT_EQ(events[4].at("event"), "started");
  EXPECT_EQ(events[5].at("name"), "b_second");
  // A copy, so that the duration, which differs from run to run, can be checked for its type and
  // then removed. Comparing the rest as a whole object also catches a field that was added or
  // dropped.
  nlohmann::json b = events[5];
  EXPECT_TRUE(b.at("duration_s").is_number());
  b.erase("duration_s");
  EXPECT_EQ(b, nlohmann::json::parse(R"({"event":"case","name":"b_second","outcome":"passed","message":null,
                                         "reason":null,"file":null,"line":null,"context":[],"repetition":1,
                                         "attempts":1,"kept":[],"warnings":[]})"));
  nlohmann::json summary = events[6];
  summary.erase("duration_s");
  EXPECT_EQ(summary, nlohmann::json::parse(R"({"event":"summary","passed":2,"failed":0,"ignored":1,
                                               "interrupted":0,"not_run":0,"filtered_out":0,"repetitions":1,
                                               "interrupted_by":null,"flaky":0,"flaky_fails":false,
                                               "seed":null,"failure_counts":{}})"));
}

std::optional<std::string> fails() { harness::fail("broken"); }

class ScratchDirectory : public testing::Test {
 protected:
  // Declared before dir_, which is initialised from it; members are initialised in declaration
  // order. Each test gets its own fixture object and so its own directory object.
  const support::ScratchDirectory scratch_{"harness_test_"};
  const std::filesystem::path dir_ = scratch_.path();
};

using XmlOutputFileTest = ScratchDirectory;

TEST_F(XmlOutputFileTest, ReceivesJunitWhateverFormatStdoutHas) {
  harness::Registry registry;
  registry.add(make_case("a_passes"));
  registry.add(make_case("b_fails", &fails));
  harness::RunEnvironment environment;
  const std::filesystem::path xml = dir_ / "report.xml";
  // The variable goes in through the RunEnvironment passed to the run, so the environment of the
  // test process is left alone.
  environment.variables["XML_OUTPUT_FILE"] = xml.string();
  const HarnessRun run = run_harness(registry, {"--format=json"}, environment);
  EXPECT_EQ(run.status, harness::exit_failed);
  EXPECT_EQ(json_report(run).at("failed"), 1);  // stdout keeps the chosen format
  std::ifstream in(xml);
  // The extra parentheses round the first iterator keep this from being read as a function
  // declaration.
  const std::string written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_TRUE(written.starts_with("<?xml")) << written;
  EXPECT_THAT(written, HasSubstr("<testcase name=\"a_passes\""));
  EXPECT_THAT(written, HasSubstr("<failure message=\"broken\">" + std::string(__FILE__)));
  EXPECT_THAT(written, HasSubstr(":\nbroken\n</failure>"));
}

TEST_F(XmlOutputFileTest, AnUnwritablePathIsRefusedBeforeAnyCaseRuns) {
  static int runs = 0;
  runs = 0;
  harness::Registry registry;
  registry.add(make_case("a_case", [] {
    ++runs;
    return std::optional<std::string>();
  }));
  harness::RunEnvironment environment;
  // Nothing creates the "missing" directory, so the report file cannot be opened. The run must
  // stop with a usage error that names both the variable and the path, leaving the counter at
  // zero.
  environment.variables["XML_OUTPUT_FILE"] = (dir_ / "missing" / "report.xml").string();
  const HarnessRun run = run_harness(registry, {}, environment);
  EXPECT_EQ(run.status, harness::exit_usage);
  EXPECT_THAT(run.err, HasSubstr("XML_OUTPUT_FILE '" + (dir_ / "missing" / "report.xml").string() + "'"));
  EXPECT_EQ(runs, 0);
}

}  // namespace
}  // namespace harness_test
