// A registered test case: what the harness knows about it before it runs.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

namespace harness {

// Where a case's name stands in its source file: file, start line, start
// column, end line and end column (1-based; the end is the column just past
// the name's last character).
struct SourcePosition {
  std::string_view file;
  std::uint32_t line = 0;
  std::uint32_t column = 0;
  std::uint32_t end_line = 0;
  std::uint32_t end_column = 0;
};

// Calls the case function. Returns the failure text of the result check, or
// nothing on success. A case that ends early throws; the runner catches it.
using CaseEntry = std::optional<std::string> (*)();

// What a case's definition says it does, besides its body: HARNESS_CASE(name,
// harness::runs_under_test).
struct CaseTraits {
  // The case runs or copies the file under test (MainOptions::under_test);
  // the others exercise code linked into the test program, which no fault of
  // that file reaches. --list --format json says which.
  bool runs_under_test = false;
};

inline constexpr CaseTraits runs_under_test{true};

struct CaseDescriptor {
  std::string_view name;
  bool ignored = false;
  std::optional<std::string_view> ignore_reason;  // present only when ignored
  CaseTraits traits;
  SourcePosition position;
  CaseEntry entry = nullptr;
};

// Turns a case function's result into a status code; 0 means success.
inline int termination_status() { return 0; }
inline int termination_status(int code) { return code; }
inline int termination_status(bool passed) { return passed ? 0 : 1; }

// "the test returned a termination value with a non-zero status code (N) which indicates a failure"
std::string non_zero_status_text(int code);

// Wraps a case function into an entry that applies the result check.
template <auto Function>
std::optional<std::string> entry_for() {
  using Result = std::invoke_result_t<decltype(Function)>;
  int status = 0;
  if constexpr (std::is_void_v<Result>) {
    Function();
    status = termination_status();
  } else {
    status = termination_status(Function());
  }
  if (status == 0) return std::nullopt;
  return non_zero_status_text(status);
}

}  // namespace harness
