/*
 * Copies an executable into an install directory and produces the manifest text that points at
 * such a directory. The text is only built here; writing it into a home is left to the caller.
 */
#include "install.hpp"

#include "executable_path.hpp"
#include "files.hpp"
#include "harness/check.hpp"
#include "utf8.hpp"

namespace handoff_integration {

std::filesystem::path copy_executable_into(const std::filesystem::path& executable,
                                           const std::filesystem::path& dir) {
  // A path ending in a slash has no file name, and joining an empty name to the directory would
  // give no file to copy to.
  if (!executable.has_filename()) harness::fail("executable path has no file name: " + path_text(executable));
  std::filesystem::path target = dir / executable.filename();
  harness::expect(copy_executable(executable, target), "failed to copy test binary");
  return target;
}

std::filesystem::path copy_cli_into(const std::filesystem::path& dir) {
  return copy_executable_into(executable_path(), dir);
}

std::string manifest_json_for(const std::filesystem::path& install_dir) {
  std::string escaped;
  for (const char c : path_text(install_dir)) {
    // A backslash starts an escape in JSON, so C:\a is written as C:\\a.
    if (c == '\\') escaped += '\\';
    escaped += c;
  }
  return R"({"version":2,"plugins":{"qmt@dorvix":[{"installPath":")" + escaped +
         R"(","version":"test-bin-b","scope":"user"}]}})";
}

}  // namespace handoff_integration
