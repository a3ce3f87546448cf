// What a case's failure message must look like for a variant to count as
// caught: literal pieces that appear in this order, the first at the very
// start, and optionally one of a few alternatives anywhere after the first.
// A crash, a hang or an "unexpected error: ..." report never matches.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace fault_matrix {

struct Expectation {
  std::vector<std::string> in_order;  // in_order[0] is a prefix
  std::vector<std::string> any_of;    // empty: no further condition

  bool matches(std::string_view message) const;
  // The pattern for a reader, pieces joined by "…".
  std::string describe() const;
};

// The message starts with `prefix`, then holds each of `then` in order.
Expectation starts_with(std::string prefix, std::vector<std::string> then = {});

// The fixtures' report of a failed equality (==) or inequality (!=) check of
// an exit code, the `seen` one against `expected`, with the case's own
// message (may be empty) and the pieces of it that follow its first
// placeholder.
Expectation code_comparison_failed(std::string_view relation, std::string message_prefix,
                                   std::vector<std::string> message_rest, std::int32_t seen, std::int32_t expected);

}  // namespace fault_matrix
