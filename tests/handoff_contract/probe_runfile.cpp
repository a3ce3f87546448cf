// The target probe in a Bazel build: a runfile of the contract suite, named
// when the suite is built (runfile_source), like the quib under test.
#include <filesystem>

#include "contract_fixtures.hpp"
#include "runfile_location.hpp"

namespace handoff_contract {

extern const char* const probe_runfile;

const std::filesystem::path& probe_path() {
  static const std::filesystem::path path = handoff_integration::locate_runfile(probe_runfile, "the target probe");
  return path;
}

}  // namespace handoff_contract
