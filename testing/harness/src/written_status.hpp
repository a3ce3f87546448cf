// The exit status of a command that only writes to standard output (--help,
// --version, --list).
#pragma once

#include <ostream>

namespace harness {

// exit_all_passed when everything written to `out` got there; otherwise says
// so on `err` and returns exit_report_failed.
int written_status(std::ostream& out, std::ostream& err);

}  // namespace harness
