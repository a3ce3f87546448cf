// What counts as a quib id: a listener's directory name, so one safe path
// component.
#pragma once

#include <cstddef>
#include <string_view>

#include "result.hpp"

namespace quib {

inline constexpr std::size_t max_quib_id_bytes = 128;

// Done when `id` is a valid quib id, otherwise why not: ASCII letters,
// digits, '.', '_' and '-' only, not beginning with '-', not empty, not "."
// or "..", at most `max_quib_id_bytes` bytes.
Done check_quib_id(std::string_view id);

}  // namespace quib
