// What counts as a quib id: a listener's directory name, so one safe path
// component.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace quib {

inline constexpr std::size_t max_quib_id_bytes = 128;

// Why `id` is not a valid quib id, or absent when it is one: ASCII letters,
// digits, '.', '_' and '-' only, not beginning with '-', not empty, not "."
// or "..", at most `max_quib_id_bytes` bytes.
std::optional<std::string> quib_id_problem(std::string_view id);

}  // namespace quib
