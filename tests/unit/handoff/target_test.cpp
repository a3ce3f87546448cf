/*
 * Checks how handoff::pending_target chooses between naming a quib.exe to hand over to and naming
 * none, given a home directory and the path of the running file. The fixture builds a fresh home
 * with an installed copy and a separate running file; a test then writes a manifest there, or
 * leaves it out, and compares the result. The answer is the quib.exe inside the manifest's
 * installPath when that is a regular file other than the running one, and nullopt in the other
 * cases tried here.
 */
#include "handoff/target.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "support/scratch_directory.hpp"

namespace fs = std::filesystem;

namespace {

// A throw-away home with an install directory holding a quib.exe.
class PendingTarget : public ::testing::Test {
 protected:
  void SetUp() override {
    home = scratch_.path();
    install = home / "install";
    fs::create_directories(install);
    // Needed before write_manifest: an ofstream does not create parent directories, and a failed
    // open would pass unnoticed here.
    fs::create_directories(home / ".claude" / "plugins");
    std::ofstream(install / "quib.exe") << "binary";
    running = home / "running.exe";
    // Same bytes as the installed copy, so AnotherInstalledCopyIsPending also shows that equal
    // contents do not make two paths the same file.
    std::ofstream(running) << "binary";
  }
  void write_manifest(const std::string& text) {
    std::ofstream(handoff::manifest_path(home), std::ios::binary | std::ios::trunc) << text;
  }
  std::string manifest_naming(const fs::path& dir) {
    std::string escaped;  // a native Windows path's backslashes, doubled for JSON
    for (const char c : dir.string()) escaped += c == '\\' ? std::string("\\\\") : std::string(1, c);
    return R"({"version":2,"plugins":{"qmt@dorvix":[{"installPath":")" + escaped + R"("}]}})";
  }
  support::ScratchDirectory scratch_{"target-test-"};
  fs::path home, install, running;
};

TEST_F(PendingTarget, ManifestPathIsUnderTheHostDirectory) {
  EXPECT_EQ(handoff::manifest_path("/h"), fs::path("/h/.claude/plugins/installed_plugins.json"));
}

TEST_F(PendingTarget, AnotherInstalledCopyIsPending) {
  write_manifest(manifest_naming(install));
  EXPECT_EQ(handoff::pending_target(home, running), install / "quib.exe");
}

TEST_F(PendingTarget, NothingPendingWithoutAUsableManifest) {
  const struct {
    const char* what;
    std::string text;
  } manifests[] = {
      {"not JSON", "NOT JSON"},
      {"empty file", ""},
      {"other plugin only", R"({"plugins":{"other@mp":[{"installPath":"/x"}]}})"},
      {"empty install path", R"({"plugins":{"qmt@dorvix":[{"installPath":""}]}})"},
      {"relative install path", R"({"plugins":{"qmt@dorvix":[{"installPath":"install"}]}})"},
      {"directory without quib.exe", manifest_naming(home / ".claude")},
      {"missing directory", manifest_naming(home / "nowhere")},
  };
  for (const auto& manifest : manifests) {
    write_manifest(manifest.text);
    EXPECT_EQ(handoff::pending_target(home, running), std::nullopt) << manifest.what;
  }
}

TEST_F(PendingTarget, NothingPendingWhenTheManifestIsMissing) {
  EXPECT_EQ(handoff::pending_target(home, running), std::nullopt);
}

TEST_F(PendingTarget, NothingPendingWhenTheTargetIsTheRunningFile) {
  write_manifest(manifest_naming(install));
  EXPECT_EQ(handoff::pending_target(home, install / "quib.exe"), std::nullopt);
  // The extra "." makes the path text differ while the file stays the same, so comparing the raw
  // strings would not be enough.
  EXPECT_EQ(handoff::pending_target(home, install / "." / "quib.exe"), std::nullopt);
}

TEST_F(PendingTarget, ADirectoryNamedQuibExeIsNoTarget) {
  // The file has to go first, since create_directory cannot replace a regular file of that name.
  fs::remove(install / "quib.exe");
  fs::create_directory(install / "quib.exe");
  write_manifest(manifest_naming(install));
  EXPECT_EQ(handoff::pending_target(home, running), std::nullopt);
}

}  // namespace
