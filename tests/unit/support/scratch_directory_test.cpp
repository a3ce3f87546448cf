// A scratch directory is there while it is owned and gone, with what it
// holds, once released; it hands its directory on when moved.
#include "support/scratch_directory.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <utility>

#include "support/files.hpp"
#include "support/run_root.hpp"

namespace {

namespace fs = std::filesystem;

TEST(ScratchDirectory, IsAFreshAbsoluteDirectoryInTheRunRootGoneWithWhatItHolds) {
  // Declared outside the block so the path can still be checked after the destructor has run.
  fs::path seen;
  {
    const support::ScratchDirectory scratch{"scratch-test-"};
    seen = scratch.path();
    ASSERT_TRUE(fs::is_directory(seen));
    EXPECT_TRUE(seen.is_absolute()) << seen;
    EXPECT_EQ(seen.parent_path(), support::run_root());
    // With a start position of 0, rfind can match only at the front, so 0 means the name begins
    // with the prefix; otherwise it yields npos.
    EXPECT_EQ(seen.filename().string().rfind("scratch-test-", 0), 0u) << seen;
    // A nested, non-empty tree makes removal prove itself recursive, as fs::remove fails on a
    // directory with entries.
    fs::create_directories(seen / "a" / "b");
    support::write_file(seen / "a" / "b" / "file", "bytes");
  }
  EXPECT_FALSE(support::path_exists(seen)) << seen;
}

TEST(ScratchDirectory, TwoAreNeverTheSame) {
  const support::ScratchDirectory first{"scratch-test-"};
  const support::ScratchDirectory second{"scratch-test-"};
  EXPECT_NE(first.path(), second.path());
}

TEST(ScratchDirectory, AMoveHandsTheDirectoryOnAndAnAssignmentRemovesTheOldOne) {
  support::ScratchDirectory first{"scratch-test-"};
  // Copied before the move, because first.path() is empty afterwards.
  const fs::path first_path = first.path();
  support::ScratchDirectory second = std::move(first);
  EXPECT_TRUE(first.path().empty());  // NOLINT(bugprone-use-after-move): moved-from state is specified
  EXPECT_EQ(second.path(), first_path);
  EXPECT_TRUE(fs::is_directory(first_path));

  support::ScratchDirectory third{"scratch-test-"};
  const fs::path third_path = third.path();
  // The target already owns a directory here: that one must go, while first_path survives its
  // second change of owner.
  third = std::move(second);
  EXPECT_FALSE(support::path_exists(third_path)) << third_path;
  EXPECT_EQ(third.path(), first_path);
  EXPECT_TRUE(fs::is_directory(first_path));
}

TEST(ScratchDirectory, AReleasedDirectoryStays) {
  fs::path kept;
  {
    support::ScratchDirectory scratch(support::temporary_directory(), "scratch-test-kept-");
    kept = scratch.release();
    EXPECT_TRUE(scratch.path().empty());
  }
  // EXPECT rather than ASSERT, so a failure still reaches the cleanup below, which no owner does
  // after release().
  EXPECT_TRUE(fs::is_directory(kept)) << kept;
  fs::remove_all(kept);
}

}  // namespace
