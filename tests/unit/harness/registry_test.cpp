// Registration at the definition site, byte order of names, refusal of
// duplicate names, and the result check of a case's entry.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "harness/case.hpp"
#include "harness/main.hpp"
#include "harness/registry.hpp"
#include "harness_run.hpp"

using ::testing::HasSubstr;
using ::testing::Not;

namespace harness_test {
namespace {

// Registered in the global registry of this test program; the harness's own
// tests never run it, they only look it up.
constexpr unsigned plain_case_line = __LINE__ + 1;
HARNESS_CASE(registered_at_its_definition) {}
// The ignored case must stay on the line right after this constant. It is __LINE__ + 1, and the
// position test compares it with the line recorded for the case, so a line put between the two
// makes that test fail.
constexpr unsigned ignored_case_line = __LINE__ + 1;
HARNESS_IGNORED_CASE(registered_as_ignored, "waits for a fixture") {}
HARNESS_CASE(registered_as_running_under_test, harness::runs_under_test) {}
HARNESS_IGNORED_CASE(registered_as_ignored_running_under_test, "later", harness::runs_under_test) {}

// Looks a case up by name in the global registry and returns null when there is none. The pointer
// leads into a static vector that the next call overwrites, so finish with one descriptor before
// looking up another, as the callers here do.
const harness::CaseDescriptor* find_global(std::string_view name) {
  const auto sorted = harness::global_registry().sorted();
  static std::vector<harness::CaseDescriptor> cases;
  cases = sorted.cases;
  const auto it =
      std::find_if(cases.begin(), cases.end(), [&](const harness::CaseDescriptor& c) { return c.name == name; });
  return it == cases.end() ? nullptr : &*it;
}

// Positions are 1-based and cover the name itself, not the macro around it. Each descriptor is
// used up before the next lookup replaces the vector it points into.
TEST(RegistryTest, CaseMacrosRegisterNameIgnoreFlagReasonAndPosition) {
  const harness::CaseDescriptor* plain = find_global("registered_at_its_definition");
  ASSERT_NE(plain, nullptr);
  EXPECT_FALSE(plain->ignored);
  EXPECT_FALSE(plain->traits.runs_under_test);
  EXPECT_EQ(plain->ignore_reason, std::nullopt);
  EXPECT_THAT(std::string_view(plain->position.file), HasSubstr("registry_test.cpp"));
  EXPECT_EQ(plain->position.line, plain_case_line);
  // Where the name stands: after "HARNESS_CASE(", to just past its end.
  EXPECT_EQ(plain->position.column, 14u);
  EXPECT_EQ(plain->position.end_line, plain_case_line);
  // The end column is exclusive: the name has 28 characters and starts at column 14, so it ends at
  // 42.
  EXPECT_EQ(plain->position.end_column, 14u + std::string_view("registered_at_its_definition").size());
  // ASSERT rather than EXPECT, because the next line calls through this pointer. The empty macro
  // body must then count as a pass, which is an empty optional.
  ASSERT_NE(plain->entry, nullptr);
  EXPECT_EQ(plain->entry(), std::nullopt);

  const harness::CaseDescriptor* ignored = find_global("registered_as_ignored");
  ASSERT_NE(ignored, nullptr);
  EXPECT_TRUE(ignored->ignored);
  EXPECT_EQ(ignored->ignore_reason, "waits for a fixture");
  EXPECT_EQ(ignored->position.line, ignored_case_line);
  // "HARNESS_IGNORED_CASE(" takes 21 characters, so the name starts at column 22; its own 21
  // characters put the end at 43.
  EXPECT_EQ(ignored->position.column, 22u);
  EXPECT_EQ(ignored->position.end_line, ignored_case_line);
  EXPECT_EQ(ignored->position.end_column, 22u + std::string_view("registered_as_ignored").size());
  EXPECT_FALSE(ignored->traits.runs_under_test);
}

// The traits a case is defined with reach its descriptor and the JSON
// listing, which a checker reads to learn which cases run the file under test.
TEST(RegistryTest, CaseMacrosRegisterTheTraitsTheListingShows) {
  for (const char* name : {"registered_as_running_under_test", "registered_as_ignored_running_under_test"}) {
    const harness::CaseDescriptor* descriptor = find_global(name);
    ASSERT_NE(descriptor, nullptr) << name;
    EXPECT_TRUE(descriptor->traits.runs_under_test) << name;
  }
  // The loop above has already asserted that this name is registered, so the result is
  // dereferenced without another null check.
  EXPECT_TRUE(find_global("registered_as_ignored_running_under_test")->ignored);

  // A registry of its own keeps the macro-registered cases out of the listing, so the text output
  // can be compared whole. b_runs is added first to show that the listing is sorted.
  harness::Registry registry;
  harness::CaseDescriptor runs = make_case("b_runs");
  runs.traits = harness::runs_under_test;
  registry.add(runs);
  registry.add(make_case("a_library"));
  const HarnessRun run = run_harness(registry, {"--list", "--format", "json"});
  EXPECT_EQ(run.status, harness::exit_all_passed) << run.err;
  EXPECT_THAT(run.out, HasSubstr(R"("name":"a_library","reason":null,"runs_under_test":false)")) << run.out;
  EXPECT_THAT(run.out, HasSubstr(R"("name":"b_runs","reason":null,"runs_under_test":true)")) << run.out;
  EXPECT_EQ(run_harness(registry, {"--list"}).out, "a_library: test\nb_runs: test\n") << "the text listing stays";
}

TEST(RegistryTest, SortedIsAscendingByteOrderOfNames) {
  harness::Registry registry;
  for (std::string_view name :
       {"a_c", "handoff_none_when_manifest_missing_passes_through", "a", "Z", "a_b",
        "handoff_none_when_manifest_malformed_passes_through", "_x",
        "handoff_none_when_installpath_points_to_same_binary", "handoff_none_when_installpath_has_no_binary"}) {
    registry.add(make_case(name));
  }
  // Byte order settles the long names at their first difference: "has" comes before "points"
  // because 'h' is less than 'p', and "malformed" before "missing" because 'a' is less than 'i'.
  // 'Z' (0x5A), '_' (0x5F) and 'a' (0x61) order the short ones.
  const auto sorted = registry.sorted();
  ASSERT_EQ(sorted.error, std::nullopt);
  std::vector<std::string_view> names;
  for (const auto& c : sorted.cases) names.push_back(c.name);
  // Upper case before '_' before lower case, a prefix before its extensions.
  const std::vector<std::string_view> expected = {"Z",
                                                  "_x",
                                                  "a",
                                                  "a_b",
                                                  "a_c",
                                                  "handoff_none_when_installpath_has_no_binary",
                                                  "handoff_none_when_installpath_points_to_same_binary",
                                                  "handoff_none_when_manifest_malformed_passes_through",
                                                  "handoff_none_when_manifest_missing_passes_through"};
  EXPECT_EQ(names, expected);
}

// The error counts every registration of a name, not only the extra ones: "thrice" is added three
// times and reported as 3. All duplicated names appear in the one message.
TEST(RegistryTest, SortedNamesEveryDuplicatedName) {
  harness::Registry registry;
  for (std::string_view name : {"twice", "once", "thrice", "twice", "thrice", "thrice"}) {
    registry.add(make_case(name));
  }
  const auto sorted = registry.sorted();
  ASSERT_TRUE(sorted.error.has_value());
  EXPECT_THAT(*sorted.error, HasSubstr("\"twice\" is registered 2 times"));
  EXPECT_THAT(*sorted.error, HasSubstr("\"thrice\" is registered 3 times"));
  EXPECT_THAT(*sorted.error, Not(HasSubstr("\"once\"")));
}

TEST(RegistryTest, DuplicatesAreRefusedBeforeAnyCaseRuns) {
  // Static so that the lambdas can count without a capture; set to zero again below so that a
  // repeated run of this test in one process starts afresh.
  static int runs = 0;
  runs = 0;
  harness::Registry registry;
  registry.add(make_case("dup", [] {
    ++runs;
    return std::optional<std::string>();
  }));
  registry.add(make_case("dup"));
  registry.add(make_case("unique", [] {
    ++runs;
    return std::optional<std::string>();
  }));

  // A plain run, a listing, and a filter that selects only the unique case. All three are refused,
  // so the check covers the whole registry and not just the selected cases.
  for (const std::vector<std::string>& arguments : {std::vector<std::string>{}, {"--list"}, {"unique"}}) {
    const HarnessRun run = run_harness(registry, arguments);
    EXPECT_EQ(run.status, harness::exit_bad_registry);
    EXPECT_THAT(run.err, HasSubstr("\"dup\""));
    EXPECT_EQ(run.out, "");
  }
  EXPECT_EQ(runs, 0);
}

int returns_three() { return 3; }
int returns_zero() { return 0; }
bool returns_false() { return false; }
void returns_nothing() {}

// entry_for takes the function as a template argument and turns its result into a case outcome. A
// non-zero int fails with its value, false fails as status 1, and zero or a void return passes.
TEST(RegistryTest, EntryAppliesTheResultCheck) {
  EXPECT_EQ(harness::entry_for<&returns_three>(),
            "the test returned a termination value with a non-zero status code (3) which indicates a "
            "failure");
  EXPECT_EQ(harness::entry_for<&returns_false>(), harness::non_zero_status_text(1));
  EXPECT_EQ(harness::entry_for<&returns_zero>(), std::nullopt);
  EXPECT_EQ(harness::entry_for<&returns_nothing>(), std::nullopt);
  // A negative status keeps its sign in the text.
  EXPECT_EQ(harness::non_zero_status_text(-7),
            "the test returned a termination value with a non-zero status code (-7) which indicates a "
            "failure");
}

}  // namespace
}  // namespace harness_test
