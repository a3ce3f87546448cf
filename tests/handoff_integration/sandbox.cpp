#include "sandbox.hpp"

#include <cerrno>
#include <cstdlib>
#include <string>
#include <system_error>
#include <utility>

namespace handoff_integration {

Sandbox::Sandbox(std::string_view name_prefix) {
  // mkdtemp picks a fresh random name and creates it atomically, so parallel
  // cases never share a directory.
  std::string pattern = (std::filesystem::temp_directory_path() / name_prefix).string() + "XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) {
    throw std::filesystem::filesystem_error("cannot create temporary directory", pattern,
                                            std::error_code(errno, std::generic_category()));
  }
  root_ = pattern;
}

Sandbox::~Sandbox() { remove(); }

Sandbox::Sandbox(Sandbox&& other) noexcept : root_(std::exchange(other.root_, {})) {}

Sandbox& Sandbox::operator=(Sandbox&& other) noexcept {
  if (this != &other) {
    remove();
    root_ = std::exchange(other.root_, {});
  }
  return *this;
}

void Sandbox::remove() noexcept {
  if (root_.empty()) return;
  std::error_code ignored;  // a failed removal changes no case's outcome
  std::filesystem::remove_all(root_, ignored);
  root_.clear();
}

}  // namespace handoff_integration
