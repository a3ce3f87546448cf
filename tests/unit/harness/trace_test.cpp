// The context a failure shows: each trace takes away its own entry, in
// whatever order the traces end and wherever their owners were moved.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "harness/check.hpp"
#include "harness/trace.hpp"

namespace {

// Checks the list of texts harness::current_trace() reports while ScopedTrace objects begin, move
// and end. The tests cover release in every order, moves between owners, and the context a
// CaseFailure carries after an early release. Traces sit in std::optional so that reset() can end
// one before its scope does. The exact comparisons need the list to be empty at the start, so a
// test must leave no trace alive.
TEST(TraceTest, EachTraceRemovesItsOwnEntryInWhateverOrderTheyEnd) {
  const std::vector<std::string> names = {"a", "b", "c"};
  // next_permutation covers all six orders only when it starts from the sorted one.
  std::array<std::size_t, 3> order = {0, 1, 2};
  do {  // every order of release
    std::array<std::optional<harness::ScopedTrace>, 3> traces;
    for (std::size_t i = 0; i < names.size(); ++i) traces[i].emplace(names[i]);
    std::vector<std::string> alive = names;
    for (const std::size_t released : order) {
      traces[released].reset();
      alive.erase(std::find(alive.begin(), alive.end(), names[released]));
      // For the order 1, 0, 2 the expected lists are "a" "c", then "c", then none; dropping the
      // newest entry instead would leave "a" "b" first.
      EXPECT_EQ(harness::current_trace(), alive)
          << "released " << order[0] << order[1] << order[2] << ", up to " << names[released];
    }
  } while (std::next_permutation(order.begin(), order.end()));
}

TEST(TraceTest, AMovedTraceKeepsItsEntryUntilItsNewOwnerEnds) {
  std::optional<harness::ScopedTrace> first = [] { return harness::ScopedTrace("made in a helper"); }();
  harness::ScopedTrace second("made after it");
  {
    std::optional<harness::ScopedTrace> moved_from(harness::ScopedTrace("moved twice"));
    std::vector<harness::ScopedTrace> owner;
    // The optional stays engaged after the move, so the reset below really runs a moved-from
    // trace's destructor.
    owner.push_back(std::move(*moved_from));
    moved_from.reset();  // a moved-from trace owns nothing
    EXPECT_EQ(harness::current_trace(), (std::vector<std::string>{"made in a helper", "made after it", "moved twice"}));
  }
  EXPECT_EQ(harness::current_trace(), (std::vector<std::string>{"made in a helper", "made after it"}));
  first.reset();
  EXPECT_EQ(harness::current_trace(), std::vector<std::string>{"made after it"});
}

TEST(TraceTest, AFailureAfterAnEarlyReleaseShowsTheTracesStillInForce) {
  std::optional<harness::ScopedTrace> control("control run");
  const harness::ScopedTrace fix("fix run");
  control.reset();
  try {
    harness::fail("fix run exited 1");
  } catch (const harness::CaseFailure& failure) {
    EXPECT_EQ(failure.context(), std::vector<std::string>{"fix run"});
  }
}

}  // namespace
