// What became of a selected case, and the counts of a whole run.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace harness {

enum class Verdict { passed, failed, ignored };

struct Outcome {
  std::string_view name;
  Verdict verdict = Verdict::passed;
  std::string message;                     // failed cases only
  std::optional<std::string_view> reason;  // ignored cases only, when they give one
  std::chrono::duration<double> duration{};
};

struct Summary {
  std::size_t passed = 0;
  std::size_t failed = 0;
  std::size_t ignored = 0;
  std::size_t filtered_out = 0;
  std::chrono::duration<double> duration{};
};

}  // namespace harness
