// A throw-away directory owned by one case.
#pragma once

#include <filesystem>
#include <string_view>

namespace handoff_integration {

// Owns one uniquely named directory in the system's temporary directory and
// removes it, with everything below it, when released. Move-only.
class Sandbox {
 public:
  // Creates the directory; throws std::filesystem::filesystem_error when it cannot.
  explicit Sandbox(std::string_view name_prefix = "quib-sandbox-");
  ~Sandbox();

  Sandbox(Sandbox&& other) noexcept;
  Sandbox& operator=(Sandbox&& other) noexcept;
  Sandbox(const Sandbox&) = delete;
  Sandbox& operator=(const Sandbox&) = delete;

  const std::filesystem::path& root() const noexcept { return root_; }

 private:
  void remove() noexcept;

  std::filesystem::path root_;  // empty once moved from
};

}  // namespace handoff_integration
