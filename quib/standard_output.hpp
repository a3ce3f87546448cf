// Making sure what quib printed reached its standard output.
#pragma once

#include "result.hpp"

namespace quib {

// Flushes standard output. Done when everything written so far got out;
// otherwise why it did not ("cannot write to standard output: ...").
Done flush_standard_output();

}  // namespace quib
