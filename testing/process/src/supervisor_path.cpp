#include "supervisor_path.hpp"

namespace process::detail {

// Set by the build, in this file alone, so a changed path rebuilds only it.
const char* supervisor_path() noexcept { return PROCESS_SUPERVISOR_PATH; }

}  // namespace process::detail
