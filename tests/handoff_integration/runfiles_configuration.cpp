// The suite's configuration in a Bazel build: the quib under test is a
// runfile of the suite, named when the suite is built (runfile_source, made
// by bazel/runfile_source.bzl), so the test binary holds no path of the build
// machine and runs wherever Bazel lays out its runfiles. Bazel keeps its own
// record of failed tests: nothing is kept for --last-failed.
#include <filesystem>

#include "fixtures/suite_configuration.hpp"
#include "runfile_location.hpp"

namespace handoff_integration {

extern const char* const quib_runfile;

const std::filesystem::path& executable_path() {
  // When quib cannot be located, the harness reports the quib under test
  // as missing.
  static const std::filesystem::path path = locate_runfile(quib_runfile, "quib");
  return path;
}

const std::filesystem::path& state_directory() {
  static const std::filesystem::path none;
  return none;
}

std::chrono::seconds unbounded_run_limit() { return std::chrono::seconds{120}; }

}  // namespace handoff_integration
