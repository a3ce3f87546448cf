// Where warn_leak() puts what a case reports, and the settings cases read.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace harness::detail {

// Collects the warnings of the case running on this thread into `into`
// while it lives.
class CollectedWarnings {
 public:
  explicit CollectedWarnings(std::vector<std::string>& into);
  ~CollectedWarnings();
  CollectedWarnings(const CollectedWarnings&) = delete;
  CollectedWarnings& operator=(const CollectedWarnings&) = delete;

 private:
  std::vector<std::string>* previous_;
};

// Set before the cases start, read by them: no lock needed.
void set_output_cap(std::optional<std::size_t> cap);

}  // namespace harness::detail
