#include "handoff/same_file.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/scratch_directory.hpp"

namespace fs = std::filesystem;

namespace {

struct PathPair {
  const char* a;
  const char* b;
  bool same;
};

class LexicalComparison : public ::testing::TestWithParam<PathPair> {};

// None of these paths exist, so a true answer can only come from the lexical step.
TEST_P(LexicalComparison, DecidesWithoutTheFileSystem) {
  const PathPair& pair = GetParam();
  EXPECT_EQ(handoff::is_same_file(pair.a, pair.b), pair.same) << pair.a << " vs " << pair.b;
  EXPECT_EQ(handoff::is_same_file(pair.b, pair.a), pair.same) << pair.b << " vs " << pair.a;
}

const PathPair pairs[] = {
    {"/nope/q/quib.exe", "/nope/q/quib.exe", true},
    {"/nope/q/quib.exe", "\\nope\\q\\quib.exe", true},
    {"/nope/q/quib.exe", "/nope\\q/quib.exe", true},
    {"/nope//q///quib.exe", "/nope/q/quib.exe", true},
    {"/nope/q/", "/nope/q", true},
    {"/nope/q//", "/nope/q", true},
    {"/nope/./q/./quib.exe", "/nope/q/quib.exe", true},
    {"./nope/q", "./nope/q", true},
    {"./nope/./q", "./nope/q", true},
    {"./nope/q", "nope/q", false},
    {"/nope/a/../q", "/nope/q", false},
    {"/nope/a/../q", "/nope/a/../q", true},
    {"nope/../q", "q", false},
    {"/nope/Q/quib.exe", "/nope/q/quib.exe", false},
    {"/nope/q/quib.exe", "nope/q/quib.exe", false},
    {"/nonexistent/a/quib.exe", "/nonexistent/b/quib.exe", false},
    {"", "", true},
};

INSTANTIATE_TEST_SUITE_P(Pairs, LexicalComparison, ::testing::ValuesIn(pairs));

// Where a path may begin with a drive or a share, that prefix is a component
// of its own (no drive Q: exists here): "Q:" is the drive's current directory, not its root, and
// "\\srv\share" another machine's share, not "\srv\share" on this one.
// Elsewhere these are plain names and separators.
constexpr bool prefixes = fs::path::preferred_separator == L'\\';

const PathPair prefix_pairs[] = {
    {"//nope/q/quib.exe", "/nope/q/quib.exe", !prefixes},
    {"\\\\srv\\share\\x", "\\srv\\share\\x", !prefixes},
    {"\\\\srv\\share\\x", "//srv/share/x", true},
    {"\\\\srv\\share\\x", "\\\\srv\\other\\x", false},
    {"Q:\\", "Q:", !prefixes},
    {"Q:\\nope\\q", "Q:/nope//q/", true},
    {"Q:nope\\q", "Q:\\nope\\q", false},
    {"Q:\\nope", "q:\\nope", false},
};

INSTANTIATE_TEST_SUITE_P(Prefixes, LexicalComparison, ::testing::ValuesIn(prefix_pairs));

// A scratch directory with two files and, where the system makes one (not
// Wine), a symbolic link to the first.
class SameFileOnDisk : public ::testing::Test {
 protected:
  void SetUp() override {
    root = scratch_.path();
    first = root / "first.exe";
    second = root / "second.exe";
    std::ofstream(first) << "same content";
    std::ofstream(second) << "same content";
    std::error_code error;
    fs::create_symlink(first, root / "link.exe", error);
    links = !error;
  }
  support::ScratchDirectory scratch_{"same-file-test-"};
  fs::path root, first, second;
  bool links = false;
};

TEST_F(SameFileOnDisk, SymlinkResolvesToItsTarget) {
  if (!links) GTEST_SKIP() << "this system makes no symbolic links";
  EXPECT_TRUE(handoff::is_same_file(root / "link.exe", first));
}

TEST_F(SameFileOnDisk, DotDotIsResolvedOnlyThroughTheFileSystem) {
  fs::create_directory(root / "sub");
  EXPECT_TRUE(handoff::is_same_file(root / "sub" / ".." / "first.exe", first));
}

TEST_F(SameFileOnDisk, RelativeAndAbsoluteNameTheSameFile) {
  const fs::path working = fs::current_path();
  fs::path relative = fs::relative(first, working);
  // No relative name leads to another drive: there the test works from the
  // file's own directory.
  if (relative.empty()) {
    fs::current_path(first.parent_path());
    relative = first.filename();
  }
  ASSERT_TRUE(relative.is_relative());
  const bool same = handoff::is_same_file(relative, first);
  fs::current_path(working);
  EXPECT_TRUE(same);
}

TEST_F(SameFileOnDisk, DifferentFilesWithEqualContentDiffer) { EXPECT_FALSE(handoff::is_same_file(first, second)); }

TEST_F(SameFileOnDisk, ExistingAndMissingDiffer) {
  EXPECT_FALSE(handoff::is_same_file(first, root / "missing.exe"));
  EXPECT_FALSE(handoff::is_same_file(root / "missing.exe", first));
}

// Equal only through the file system: where it ignores case (Windows), the
// canonical form names the one file; where it does not, there is no FIRST.exe.
TEST_F(SameFileOnDisk, LetterCaseCountsAsTheFileSystemCountsIt) {
  EXPECT_EQ(handoff::is_same_file(root / "FIRST.exe", first), fs::exists(root / "FIRST.exe"));
}

TEST_F(SameFileOnDisk, DanglingLinkIsNotTheSameAsItsTarget) {
  if (!links) GTEST_SKIP() << "this system makes no symbolic links";
  fs::create_symlink(root / "gone.exe", root / "dangling.exe");
  EXPECT_FALSE(handoff::is_same_file(root / "dangling.exe", root / "gone.exe"));
}

}  // namespace
