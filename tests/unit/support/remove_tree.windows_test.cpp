// Removing a throw-away tree on Windows: however deep, with at most a couple
// of handles open; reparse points (symbolic links, junctions) removed as
// links, never entered; read-only entries removed; what stays named by path.
#include <windows.h>
#include <winioctl.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "support/files.hpp"
#include "support/remove_tree.hpp"
#include "support/scratch_directory.hpp"
#include "support/unique_handle.windows.hpp"

namespace {

namespace fs = std::filesystem;
using support::read_file;
using support::remove_tree;
using support::write_file;

// Past MAX_PATH: only the long form reaches the bottom. Under Wine every
// lookup walks the whole path, so deeper costs time, not a different path.
constexpr int deep = 300;

std::wstring long_form(const fs::path& path) { return L"\\\\?\\" + path.native(); }

// A directory outside the tree being removed, with a file that must survive.
struct Outside {
  support::ScratchDirectory directory{"outside-"};
  fs::path file = directory.path() / "precious";
  Outside() { write_file(file, "keep me"); }
};

// Makes a chain of `levels` directories named "d" below `top`; returns the
// bottom one's path in long form, or empty.
std::wstring make_chain(const fs::path& top, int levels) {
  std::wstring path = long_form(top);
  for (int level = 0; level < levels; ++level) {
    path += L"\\d";
    if (::CreateDirectoryW(path.c_str(), nullptr) == 0) return {};
  }
  return path;
}

// A junction (a mount-point reparse point) at `at`, to the directory `target`.
bool make_junction(const std::wstring& at, const fs::path& target) {
  if (::CreateDirectoryW(at.c_str(), nullptr) == 0) return false;
  const support::UniqueHandle link{::CreateFileW(at.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                                 FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr)};
  if (!link.is_open()) return false;
  const std::wstring substitute = L"\\??\\" + target.native();
  const std::wstring print = target.native();
  // REPARSE_DATA_BUFFER's mount point form, laid out by hand: MinGW's headers
  // keep the structure to the driver kit.
  const USHORT substitute_bytes = static_cast<USHORT>(substitute.size() * sizeof(wchar_t));
  const USHORT print_bytes = static_cast<USHORT>(print.size() * sizeof(wchar_t));
  const USHORT path_bytes = static_cast<USHORT>(substitute_bytes + print_bytes + 2 * sizeof(wchar_t));
  std::vector<unsigned char> buffer(8 + 8 + path_bytes);
  auto put16 = [&](std::size_t at_byte, USHORT value) { std::memcpy(&buffer[at_byte], &value, sizeof value); };
  const DWORD tag = IO_REPARSE_TAG_MOUNT_POINT;
  std::memcpy(&buffer[0], &tag, sizeof tag);
  put16(4, static_cast<USHORT>(8 + path_bytes));
  put16(8, 0);
  put16(10, substitute_bytes);
  put16(12, static_cast<USHORT>(substitute_bytes + sizeof(wchar_t)));
  put16(14, print_bytes);
  std::memcpy(&buffer[16], substitute.data(), substitute_bytes);
  std::memcpy(&buffer[16 + substitute_bytes + sizeof(wchar_t)], print.data(), print_bytes);
  DWORD returned = 0;
  return ::DeviceIoControl(link.get(), FSCTL_SET_REPARSE_POINT, buffer.data(), static_cast<DWORD>(buffer.size()),
                           nullptr, 0, &returned, nullptr) != 0;
}

bool make_directory_symlink(const std::wstring& at, const fs::path& target) {
  return ::CreateSymbolicLinkW(at.c_str(), target.c_str(),
                               SYMBOLIC_LINK_FLAG_DIRECTORY | SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE) != 0;
}

bool is_reparse_point(const std::wstring& path) {
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

struct Link {
  const char* name;
  std::function<bool(const std::wstring& at, const fs::path& target)> make;
};

const Link links[] = {
    {"no_link", nullptr},  // what Wine, which makes no links, can check
    {"junction", make_junction},
    {"directory_symlink", make_directory_symlink},
};

class WindowsRemoveTreeLink : public ::testing::TestWithParam<Link> {};

// At the bottom of a tree too deep for any short path, beside a read-only
// file and a read-only directory: the link goes, what it points to stays.
TEST_P(WindowsRemoveTreeLink, AtTheBottomOfADeepTreeIsRemovedNotFollowed) {
  const Outside outside;
  support::ScratchDirectory tree{"tree-"};
  const std::wstring probe = long_form(outside.directory.path() / "probe");
  if (GetParam().make && (!GetParam().make(probe, tree.path()) || !is_reparse_point(probe))) {
    GTEST_SKIP() << "this system makes no " << GetParam().name << " (error " << ::GetLastError() << ")";
  }
  if (GetParam().make) ::RemoveDirectoryW(probe.c_str());
  const std::wstring bottom = make_chain(tree.path(), deep);
  ASSERT_FALSE(bottom.empty()) << "making " << deep << " levels: error " << ::GetLastError();
  const std::wstring link = bottom + L"\\to-outside";
  if (GetParam().make) {
    ASSERT_TRUE(GetParam().make(link, outside.directory.path()) && is_reparse_point(link)) << ::GetLastError();
  }
  const std::wstring read_only = bottom + L"\\read-only";
  {
    const support::UniqueHandle file{
        ::CreateFileW(read_only.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_READONLY, nullptr)};
    ASSERT_TRUE(file.is_open()) << "error " << ::GetLastError();
  }
  ASSERT_NE(::CreateDirectoryW((bottom + L"\\read-only-directory").c_str(), nullptr), 0);
  ::SetFileAttributesW((bottom + L"\\read-only-directory").c_str(), FILE_ATTRIBUTE_READONLY);
  const fs::path root = tree.path();

  EXPECT_EQ(support::describe_problems(remove_tree(root)), "");
  EXPECT_EQ(::GetFileAttributesW(long_form(root).c_str()), INVALID_FILE_ATTRIBUTES) << "the tree is gone";
  EXPECT_EQ(read_file(outside.file), "keep me") << "what the link points to is untouched";
}

INSTANTIATE_TEST_SUITE_P(Support, WindowsRemoveTreeLink, ::testing::ValuesIn(links),
                         [](const ::testing::TestParamInfo<Link>& info) { return std::string(info.param.name); });

TEST(WindowsRemoveTree, ALinkAsTheRootIsRemovedNotFollowed) {
  const Outside outside;
  support::ScratchDirectory scratch{"link-root-"};
  const fs::path link = scratch.path() / "link";
  if (!make_junction(link.native(), outside.directory.path()) || !is_reparse_point(link.native())) {
    GTEST_SKIP() << "this system makes no junction (error " << ::GetLastError() << ")";
  }
  EXPECT_EQ(support::describe_problems(remove_tree(link)), "");
  EXPECT_EQ(::GetFileAttributesW(link.c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(read_file(outside.file), "keep me");
}

// A file held open with no sharing cannot go: it is named by its path as
// the caller named the root, and the chain above it stays; everything else goes.
TEST(WindowsRemoveTree, NamesWhatStaysAtTheBottomOfADeepTreeByItsPath) {
  support::ScratchDirectory tree{"tree-"};
  const std::wstring bottom = make_chain(tree.path(), deep);
  ASSERT_FALSE(bottom.empty()) << "making " << deep << " levels: error " << ::GetLastError();
  ASSERT_TRUE(support::UniqueHandle(::CreateFileW((bottom + L"\\removable").c_str(), GENERIC_WRITE, 0, nullptr,
                                                  CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr))
                  .is_open());
  ASSERT_NE(::CreateDirectoryW((tree.path() / "beside").c_str(), nullptr), 0);
  const std::wstring held_path = bottom + L"\\held";
  const support::UniqueHandle held{
      ::CreateFileW(held_path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr)};
  ASSERT_TRUE(held.is_open()) << "error " << ::GetLastError();

  const std::vector<support::RemovalProblem> problems = remove_tree(tree.path());

  ASSERT_EQ(problems.size(), 1u) << support::describe_problems(problems);
  fs::path expected = tree.path();
  for (int level = 0; level < deep; ++level) expected /= "d";
  EXPECT_EQ(problems[0].path.native(), (expected / "held").native());
  EXPECT_TRUE(problems[0].what.starts_with("cannot remove: ")) << problems[0].what;
  EXPECT_NE(::GetFileAttributesW(held_path.c_str()), INVALID_FILE_ATTRIBUTES) << "the held file stays";
  EXPECT_EQ(::GetFileAttributesW((bottom + L"\\removable").c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(::GetFileAttributesW((tree.path() / "beside").c_str()), INVALID_FILE_ATTRIBUTES);
}

TEST(WindowsRemoveTree, AMissingTreeIsGone) {
  support::ScratchDirectory tree{"tree-"};
  const fs::path root = tree.path();
  fs::remove_all(root);
  EXPECT_TRUE(remove_tree(root).empty());
}

}  // namespace
