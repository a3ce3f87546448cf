// The faulty quib variants and, for each, the cases that must catch it with
// their own failure message. Every case not named must pass.
#pragma once

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "expectation.hpp"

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
};

// Every variant, the correct model first.
const std::vector<Variant>& variants();

// The cases that run or copy quib: those the variant whose quib path names no
// file expects to stop. Its run holds the table to it, since every case it
// does not name must pass there. The rest call the handoff library
// in-process: no quib fault reaches them.
std::set<std::string> quib_cases(const std::vector<Variant>& table);

}  // namespace fault_matrix
