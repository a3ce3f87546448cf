// A catch counts only when the message has the expected pieces, in order,
// the first at the very start.
#include <gtest/gtest.h>

#include "expectation.hpp"

namespace fault_matrix {
namespace {

// Runs each row through matches(), covering both builders and expectations made directly with
// alternatives.
TEST(Expectation, MatchesOnlyThePiecesInOrderFromTheStart) {
  // The rejected rows each break one rule. In "unexpected error: got: x" the prefix is found at 18
  // instead of 0. In "a 1 c 2 b" the piece "b" is found at 8, with no "c" behind it. The row with
  // expected and seen swapped shows that the two numbers are not interchangeable, and the one
  // starting with "other" that values without a message must open the report.
  const struct {
    Expectation expectation;
    const char* message;
    bool matches;
  } table[] = {
      {starts_with("got: "), "got: HANDOFF: none", true},
      {starts_with("got: "), "unexpected error: got: x", false},
      {starts_with("got: "), "", false},
      {starts_with("a ", {"b", "c"}), "a 1 b 2 c", true},
      {starts_with("a ", {"b", "c"}), "a 1 c 2 b", false},
      {starts_with("a ", {"a"}), "a ", false},  // a later piece does not reuse the prefix
      {code_comparison_failed("==", "", {}, 1, 0), "exit code: expected 0, got 1", true},
      {code_comparison_failed("==", "", {}, 1, 0), "exit code: expected 1, got 0", false},
      {code_comparison_failed("==", "", {}, 1, 0), "other\n  exit code: expected 0, got 1", false},
      {code_comparison_failed("!=", "code=", {" stderr="}, 1, 1),
       "code=1 stderr=x\n  exit code: expected anything but 1, got 1", true},
      {code_comparison_failed("!=", "code=", {" stderr="}, 1, 1), "code=1 stderr=x\n  exit code: expected 1, got 1",
       false},
      {code_comparison_failed("==", "code=", {}, 1, 0), "code=1\n  exit code: expected 0, got 1", true},
      {code_comparison_failed("==", "code=", {}, 1, 0), "exit code: expected 0, got 1\ncode=1", false},
      {Expectation{{"quib "}, {"left", "held"}}, "quib run left pid 7 running", true},
      {Expectation{{"quib "}, {"left", "held"}}, "quib output held open by pid 7", true},
      {Expectation{{"quib "}, {"left", "held"}}, "quib did not end within 15 s", false},
  };
  for (const auto& row : table) {
    // EXPECT_EQ lets the loop go on after a mismatch, so one run shows every wrong row, each with
    // its pattern and message.
    EXPECT_EQ(row.expectation.matches(row.message), row.matches)
        << row.expectation.describe() << " against: " << row.message;
  }
}

}  // namespace
}  // namespace fault_matrix
