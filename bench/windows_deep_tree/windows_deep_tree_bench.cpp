// Makes a chain of LEVELS directories (with a read-only file and a directory
// link out of the tree at the bottom, where the system makes links), removes
// it with support::remove_tree and prints how long that took, the process's
// peak memory before and after, and whether the tree went and the link's
// target stayed. (Wine has no count of a process's handles.)
#include <windows.h>
// After windows.h, whose types it uses.
#include <psapi.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "support/remove_tree.hpp"
#include "support/scratch_directory.hpp"

namespace {

SIZE_T peak_private_bytes() {
  PROCESS_MEMORY_COUNTERS_EX counters{};
  ::GetProcessMemoryInfo(::GetCurrentProcess(), reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&counters), sizeof counters);
  return counters.PeakPagefileUsage;
}

}  // namespace

int main(int argc, char** argv) {
  const int levels = argc > 1 ? std::atoi(argv[1]) : 3000;
  const support::ScratchDirectory scratch{"deep-tree-bench-"};
  const std::filesystem::path root = scratch.path() / "tree";
  const std::filesystem::path outside = scratch.path() / "outside";
  std::filesystem::create_directories(outside);
  std::wstring path = L"\\\\?\\" + root.native();
  ::CreateDirectoryW(path.c_str(), nullptr);
  for (int level = 0; level < levels; ++level) {
    path += L"\\d";
    if (::CreateDirectoryW(path.c_str(), nullptr) == 0) {
      std::printf("cannot make level %d: error %lu\n", level + 1, ::GetLastError());
      return 1;
    }
  }
  ::CloseHandle(::CreateFileW((path + L"\\file").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_READONLY, nullptr));
  ::CloseHandle(::CreateFileW((outside / L"precious").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr));
  ::CreateSymbolicLinkW((path + L"\\to-outside").c_str(), outside.c_str(),
                        SYMBOLIC_LINK_FLAG_DIRECTORY | SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE);

  const SIZE_T memory_before = peak_private_bytes();
  const auto started = std::chrono::steady_clock::now();
  const std::vector<support::RemovalProblem> problems = support::remove_tree(root);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();

  const bool tree_gone = ::GetFileAttributesW((L"\\\\?\\" + root.native()).c_str()) == INVALID_FILE_ATTRIBUTES;
  const bool target_kept = std::filesystem::exists(outside / L"precious");
  std::printf(
      "%d levels: %.2f s; peak memory %.1f MiB (%.1f MiB before); "
      "%zu problems; tree %s; link target %s\n",
      levels, seconds, peak_private_bytes() / 1048576.0, memory_before / 1048576.0, problems.size(),
      tree_gone ? "gone" : "LEFT", target_kept ? "kept" : "GONE");
  if (!problems.empty()) std::printf("first problem: %.300s\n", support::describe_problems({problems[0]}).c_str());
  return tree_gone && target_kept && problems.empty() ? 0 : 1;
}
