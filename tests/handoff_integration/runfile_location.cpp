/*
 * Turns a runfile name into an absolute path with Bazel's runfiles library, and falls back to the
 * name as given when the lookup fails.
 */
#include "runfile_location.hpp"

#include <iostream>
#include <memory>
#include <string>
#include <system_error>

#include "tools/cpp/runfiles/runfiles.h"

namespace handoff_integration {

std::filesystem::path locate_runfile(const char* runfile, std::string_view what) {
  using bazel::tools::cpp::runfiles::Runfiles;
  // If the link cannot be read, the program path is empty and the lookup has only the environment
  // to go by.
  std::error_code ignored;
  const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", ignored);
  std::string error;
  const std::unique_ptr<Runfiles> runfiles(Runfiles::Create(program.string(), &error));
  if (runfiles == nullptr) {
    std::cerr << "error: cannot find the runfiles of the test, so not " << what << " (" << runfile << "): " << error
              << "\n";
    return runfile;
  }
  const std::string located = runfiles->Rlocation(runfile);
  // An empty result means the name could not be resolved.
  if (located.empty()) return runfile;
  // Absolute: it is handed to children and written into manifests.
  return std::filesystem::absolute(located);
}

}  // namespace handoff_integration
