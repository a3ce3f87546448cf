// A throw-away directory that removes itself.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace support {

// Where a scratch directory's leftovers are told: it must not throw.
using LeftoverReport = void (*)(const std::string& message) noexcept;

// Writes "error: MESSAGE" to stderr: what a program without its own way of
// failing makes of a directory it could not remove.
void report_leftovers_to_stderr(const std::string& message) noexcept;

// Owns one uniquely named directory and removes it, with everything below it
// on its own mount (support/remove_tree.hpp), when released. What cannot be
// removed goes to its LeftoverReport, naming each path: a directory left
// behind is never silent. Move-only; a moved-from one owns nothing.
class ScratchDirectory {
 public:
  // Creates the directory in the run root (support/run_root.hpp), whose path
  // is absolute even when TMPDIR is relative. Throws
  // std::filesystem::filesystem_error when it cannot, or std::runtime_error
  // naming TMPDIR when the run root cannot be made.
  explicit ScratchDirectory(std::string_view name_prefix = "scratch-");
  // Creates the directory under `parent`, which must exist, and tells what
  // it cannot remove to `report`.
  ScratchDirectory(const std::filesystem::path& parent, std::string_view name_prefix,
                   LeftoverReport report = report_leftovers_to_stderr);
  ~ScratchDirectory();

  ScratchDirectory(ScratchDirectory&& other) noexcept;
  ScratchDirectory& operator=(ScratchDirectory&& other) noexcept;
  ScratchDirectory(const ScratchDirectory&) = delete;
  ScratchDirectory& operator=(const ScratchDirectory&) = delete;

  // The directory's absolute path; empty once moved from or given up.
  const std::filesystem::path& path() const noexcept { return path_; }

  // Gives the directory up without removing it and returns its path.
  std::filesystem::path release() noexcept;

 private:
  void remove() noexcept;

  std::filesystem::path path_;
  LeftoverReport report_;
};

}  // namespace support
