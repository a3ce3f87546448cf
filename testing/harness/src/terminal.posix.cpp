/*
 * isatty gives 1 only for a terminal, so output sent to a file or pipe gets no colour.
 */
#include <unistd.h>

#include "terminal.hpp"

namespace harness::detail {

bool stdout_shows_colour() { return ::isatty(STDOUT_FILENO) == 1; }

}  // namespace harness::detail
