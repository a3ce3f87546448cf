// The suite's configuration in a Bazel build: the quib under test is a
// runfile of the suite, named when the suite is built (quib_runfile, made by
// quib_runfile.bzl), so the test binary holds no path of the build machine
// and runs wherever Bazel lays out its runfiles. Bazel keeps its own record of
// failed tests: nothing is kept for --last-failed.
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <system_error>

#include "fixtures/suite_configuration.hpp"
#include "tools/cpp/runfiles/runfiles.h"

namespace handoff_integration {

extern const char* const quib_runfile;

namespace {

std::filesystem::path locate_quib() {
  using bazel::tools::cpp::runfiles::Runfiles;
  // RUNFILES_DIR or the runfiles manifest when Bazel runs the suite, else
  // the runfiles tree beside the program itself.
  std::error_code ignored;
  const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", ignored);
  std::string error;
  const std::unique_ptr<Runfiles> runfiles(Runfiles::Create(program.string(), &error));
  if (runfiles == nullptr) {
    // The harness then reports the quib under test as missing.
    std::cerr << "error: cannot find the runfiles of the suite, so not quib (" << quib_runfile << "): " << error
              << "\n";
    return quib_runfile;
  }
  const std::string located = runfiles->Rlocation(quib_runfile);
  if (located.empty()) return quib_runfile;
  // Absolute: it is handed to children and written into manifests.
  return std::filesystem::absolute(located);
}

}  // namespace

const std::filesystem::path& executable_path() {
  static const std::filesystem::path path = locate_quib();
  return path;
}

const std::filesystem::path& state_directory() {
  static const std::filesystem::path none;
  return none;
}

std::chrono::seconds unbounded_run_limit() { return std::chrono::seconds{120}; }

}  // namespace handoff_integration
