#include "support/scratch_directory.hpp"

#include <cstdio>
#include <utility>
#include <vector>

#include "support/remove_tree.hpp"
#include "support/run_root.hpp"
#include "support/text.hpp"
#include "support/unique_directory.hpp"

namespace support {

void report_leftovers_to_stderr(const std::string& message) noexcept {
  std::fprintf(stderr, "error: %s\n", message.c_str());
}

// A fresh name, created atomically, so that parallel tests never share a
// directory; in the run root so that what a killed run left is swept later.
ScratchDirectory::ScratchDirectory(std::string_view name_prefix)
    : ScratchDirectory(run_root(), name_prefix, report_leftovers_to_stderr) {}

ScratchDirectory::ScratchDirectory(const std::filesystem::path& parent, std::string_view name_prefix,
                                   LeftoverReport report)
    // The prefix is UTF-8 text; a narrow path would be read in the ANSI code
    // page on Windows.
    : path_(make_unique_directory(parent / std::u8string(name_prefix.begin(), name_prefix.end()))), report_(report) {}

ScratchDirectory::~ScratchDirectory() { remove(); }

ScratchDirectory::ScratchDirectory(ScratchDirectory&& other) noexcept
    : path_(std::exchange(other.path_, {})), report_(other.report_) {}

ScratchDirectory& ScratchDirectory::operator=(ScratchDirectory&& other) noexcept {
  if (this != &other) {
    remove();
    path_ = std::exchange(other.path_, {});
    report_ = other.report_;
  }
  return *this;
}

std::filesystem::path ScratchDirectory::release() noexcept { return std::exchange(path_, {}); }

void ScratchDirectory::remove() noexcept {
  if (path_.empty()) return;
  const std::vector<RemovalProblem> problems = remove_tree(path_);
  if (!problems.empty()) {
    try {
      report_("the throw-away directory " + path_text(path_) + " could not be removed completely:\n" +
              describe_problems(problems));
    } catch (...) {
      // No memory for the message: what is left is swept with the run root.
    }
  }
  path_.clear();
}

}  // namespace support
