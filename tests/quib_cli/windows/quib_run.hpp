// Running quib.exe on Windows in a throw-away home: a child with piped
// standard streams, both read to their end, and an environment of our
// choosing.
#pragma once

#include <windows.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace quib_windows_test {

// The quib.exe under test and the argument-echoing stand-in.
std::filesystem::path quib_exe();
std::filesystem::path argument_echo_exe();

struct Finished {
  std::uint32_t exit_code = 0;
  std::string out;
  std::string err;
};

// This environment without HOME, USERPROFILE, QMT_HOME and the handoff
// control variables, with HOME and USERPROFILE set to `home`, plus `added`.
std::map<std::wstring, std::wstring> environment_for(const std::filesystem::path& home,
                                                     const std::map<std::wstring, std::wstring>& added = {});

// Runs `program` with `arguments` (UTF-8) to its end; fails the test past
// `limit`.
Finished run(const std::filesystem::path& program, const std::vector<std::string>& arguments,
             const std::map<std::wstring, std::wstring>& environment,
             std::chrono::milliseconds limit = std::chrono::seconds(60));

// Starts `program` without waiting, its output discarded; the caller owns
// the returned process handle.
HANDLE start(const std::filesystem::path& program, const std::vector<std::string>& arguments,
             const std::map<std::wstring, std::wstring>& environment);

void write_file(const std::filesystem::path& file, const std::string& bytes);

// home/.claude/plugins/installed_plugins.json naming `install_dir`.
void write_manifest(const std::filesystem::path& home, const std::filesystem::path& install_dir);

// A path as UTF-8 text.
std::string text_of(const std::filesystem::path& path);

}  // namespace quib_windows_test
