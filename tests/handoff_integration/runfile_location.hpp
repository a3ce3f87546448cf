// Where a runfile of a Bazel test lies when the test runs.
#pragma once

#include <filesystem>
#include <string_view>

namespace handoff_integration {

// The absolute path of `runfile` (WORKSPACE/PATH) among this test's
// runfiles: through RUNFILES_DIR or the runfiles manifest when Bazel runs
// the test, else the runfiles tree beside the program. When they cannot be
// found, says so on stderr naming `what`, and gives `runfile` itself, which
// names no file, so that the caller reports it missing.
std::filesystem::path locate_runfile(const char* runfile, std::string_view what);

}  // namespace handoff_integration
