// The set of cases a test program holds, filled at the cases' definition sites.
#pragma once

#include <cstdint>
#include <optional>
#include <source_location>
#include <string>
#include <string_view>
#include <vector>

#include "harness/case.hpp"

namespace harness {

class Registry {
 public:
  void add(const CaseDescriptor& descriptor);

  // The cases in ascending byte order of their names. Returns an error text
  // naming every duplicated name instead when two cases share one.
  struct Sorted {
    std::vector<CaseDescriptor> cases;
    std::optional<std::string> error;
  };
  Sorted sorted() const;

 private:
  std::vector<CaseDescriptor> cases_;
};

// The registry that HARNESS_CASE and HARNESS_IGNORED_CASE add to.
Registry& global_registry();

// Adds a descriptor to the global registry during static initialisation.
// `opening` is the macro's text before the name ("HARNESS_CASE("): `where`
// points at the macro, and the name starts that many columns later.
struct Registration {
  Registration(std::string_view name, bool ignored, std::optional<std::string_view> ignore_reason, CaseEntry entry,
               std::string_view opening, CaseTraits traits,
               std::source_location where = std::source_location::current());
};

}  // namespace harness

#define HARNESS_DETAIL_CASE(name, ignored, reason, opening, traits)             \
  static void name();                                                           \
  static const ::harness::Registration name##_harness_registration{             \
      #name, ignored, reason, &::harness::entry_for<&(name)>, opening, traits}; \
  static void name()

// Defines and registers a case: HARNESS_CASE(my_case) { ...body... }, or
// HARNESS_CASE(my_case, harness::runs_under_test) for one that runs the file
// under test (CaseTraits).
#define HARNESS_CASE(name, ...) \
  HARNESS_DETAIL_CASE(name, false, std::nullopt, "HARNESS_CASE(", ::harness::CaseTraits{__VA_ARGS__})
// Defines and registers a case that runs only when ignored cases are asked
// for: HARNESS_IGNORED_CASE(my_case, "why"[, traits]).
#define HARNESS_IGNORED_CASE(name, reason, ...) \
  HARNESS_DETAIL_CASE(name, true, std::string_view{reason}, "HARNESS_IGNORED_CASE(", ::harness::CaseTraits{__VA_ARGS__})
