// Fuzzes the same-file test with pairs of arbitrary paths (split at the
// first NUL byte): it is reflexive and symmetric and never throws.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "handoff/same_file.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t split = input.find('\0');
  const std::filesystem::path a{std::string(input.substr(0, split))};
  const std::filesystem::path b{split == std::string_view::npos ? std::string() : std::string(input.substr(split + 1))};
  if (!handoff::is_same_file(a, a)) std::abort();
  if (!handoff::is_same_file(b, b)) std::abort();
  if (handoff::is_same_file(a, b) != handoff::is_same_file(b, a)) std::abort();
  return 0;
}
