#include "kept_root.hpp"

#include <system_error>
#include <utility>

#include "support/run_root.hpp"
#include "support/unique_directory.hpp"

namespace harness::detail {

KeptRoot::KeptRoot(std::optional<std::filesystem::path> outputs) : outputs_(std::move(outputs)) {}

KeptRoot::~KeptRoot() {
  if (made_here_) {
    std::error_code not_empty;
    std::filesystem::remove(path_, not_empty);
  }
}

std::filesystem::path KeptRoot::path() {
  const std::lock_guard lock(mutex_);
  if (!path_.empty()) return path_;
  if (outputs_) {
    std::filesystem::create_directories(*outputs_);
    path_ = *outputs_;
  } else {
    // A fresh name (mode 0700): nothing kept sits at a name another user of
    // a shared temporary directory could predict.
    path_ = support::make_unique_directory(support::temporary_directory() / "handoff-kept-");
    made_here_ = true;
  }
  return path_;
}

}  // namespace harness::detail
