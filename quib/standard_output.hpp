// Making sure what quib printed reached its standard output.
#pragma once

#include <optional>
#include <string>

namespace quib {

// Flushes standard output. Nothing when everything written so far got out;
// otherwise why it did not ("cannot write to standard output: ...").
std::optional<std::string> flush_standard_output();

}  // namespace quib
