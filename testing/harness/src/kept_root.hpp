// Where a run under --keep-failed keeps what its failed cases leave: one
// directory for the whole run, shared by the cases' threads.
#pragma once

#include <filesystem>
#include <mutex>
#include <optional>

namespace harness::detail {

class KeptRoot {
 public:
  // `outputs`: the test's TEST_UNDECLARED_OUTPUTS_DIR, when it is set.
  explicit KeptRoot(std::optional<std::filesystem::path> outputs);
  // A directory of the run's own that holds nothing kept goes with it.
  ~KeptRoot();
  KeptRoot(const KeptRoot&) = delete;
  KeptRoot& operator=(const KeptRoot&) = delete;

  // The outputs directory (made when missing), else a directory of the run's
  // own made on first use; see harness::kept_directory_root().
  std::filesystem::path path();

 private:
  std::optional<std::filesystem::path> outputs_;
  std::mutex mutex_;
  std::filesystem::path path_;  // empty until asked for
  bool made_here_ = false;
};

}  // namespace harness::detail
