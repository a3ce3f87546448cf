// --list: the selected cases, printed without running them.
#pragma once

#include <ostream>

#include "selection.hpp"

namespace harness {

enum class Listing {
  lines,  // "NAME: test", with " (ignored)" after ignored ones
  json,   // one object per line with the reason and the source position
};

void list_cases(const Plan& plan, Listing listing, std::ostream& out);

}  // namespace harness
