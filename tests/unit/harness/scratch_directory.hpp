// A fresh directory under the system's temporary directory, on any platform.
#pragma once

#include <filesystem>
#include <random>
#include <stdexcept>
#include <string>
#include <string_view>

namespace harness_test {

// Creates and returns `<temp>/<prefix><random>`; a name already taken is never reused.
inline std::filesystem::path make_scratch_directory(std::string_view prefix) {
  std::random_device random;
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::filesystem::path path =
        std::filesystem::temp_directory_path() / (std::string(prefix) + std::to_string(random()));
    if (std::filesystem::create_directory(path)) return path;
  }
  throw std::runtime_error("no fresh scratch directory under " + std::filesystem::temp_directory_path().string());
}

}  // namespace harness_test
