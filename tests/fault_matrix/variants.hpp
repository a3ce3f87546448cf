// The faulty quib variants and, for each, the cases that must catch it with
// their own failure message. Every case not named must pass.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "expectation.hpp"
#include "suite_cases.hpp"

namespace fault_matrix {

// Which suite build a variant runs: the one testing the quib model, the one
// whose quib path names no file, or the one whose quib cannot be executed.
enum class SuiteBuild { model, missing_quib, unexecutable_quib };

struct Variant {
  std::string name;  // also the QUIB_MODEL_FAULT value, except "correct" (run with it empty)
  SuiteBuild suite = SuiteBuild::model;
  std::string fault;  // what a user would have shipped, in a few words
  // Caught only because a run reads output until every writer closed it and
  // reports processes quib left behind (a runner that killed quib's group
  // when quib exited would let it pass).
  bool needs_whole_run = false;
  // Not a fault: behaviour the cases must accept, so every case must pass.
  bool tolerated = false;
  // Waits out a run limit: started first so that it overlaps the rest.
  bool slow = false;
  std::vector<std::pair<std::string, Expectation>> kills;  // case name, its failure
  // What every case that runs quib (as the registries say) must fail with,
  // unless `kills` names it: for a quib that every such case stops at, a new
  // case included.
  std::optional<Expectation> every_quib_case;
};

// Every variant, the correct model first.
const std::vector<Variant>& variants();

// What case `name` of `cases` must fail with under `variant`; nothing when
// it must pass.
const Expectation* expected_kill(const Variant& variant, const SuiteCases& cases, std::string_view name);

}  // namespace fault_matrix
