// Whether standard output is a terminal that shows colour sequences.
#pragma once

namespace harness::detail {

// POSIX: stdout is a terminal. Windows: stdout is a console that takes
// virtual-terminal sequences (turned on here when it can take them).
bool stdout_shows_colour();

}  // namespace harness::detail
