// --color: whether the report on standard output gets colour codes.
#pragma once

#include "harness/main.hpp"
#include "options.hpp"

namespace harness {

// always and never as said; auto only on a terminal and without NO_COLOR.
bool use_color(ColorChoice choice, const Console& console);

}  // namespace harness
