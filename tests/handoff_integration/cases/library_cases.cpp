// Cases that call the handoff library in-process.
#include <filesystem>
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

#include "handoff/install_path.hpp"
#include "handoff/same_file.hpp"
#include "harness/check.hpp"
#include "harness/registry.hpp"

namespace handoff_integration {
namespace {

// The path sits in the first entry of the list under the key "qmt@dorvix"; the expected optional
// must hold exactly that text.
HARNESS_CASE(extract_from_valid_manifest) {
  const nlohmann::json manifest = nlohmann::json::parse(
      R"({"version":2,"plugins":{"qmt@dorvix":[{"installPath":"/path/to/qmt","version":"1.8.5"}]}})");
  harness::check_eq(handoff::extract_install_path(manifest), std::optional<std::string_view>("/path/to/qmt"));
}

// Another plugin's installPath must not be picked up: the result is an empty optional, not "/x".
HARNESS_CASE(extract_from_missing_plugin) {
  const nlohmann::json manifest =
      nlohmann::json::parse(R"({"version":2,"plugins":{"other@mp":[{"installPath":"/x"}]}})");
  harness::check_eq(handoff::extract_install_path(manifest), std::optional<std::string_view>());
}

// The path need not exist, so equal spelling alone has to be enough.
HARNESS_CASE(is_same_file_literal_path_equality) {
  const std::filesystem::path p = "/some/path/quib.exe";
  harness::check(handoff::is_same_file(p, p), "assertion failed: handoff::is_same_file(&p, &p)");
}

// Neither file can be looked up, and two failed lookups must not count as a match.
HARNESS_CASE(is_same_file_nonexistent_pair_returns_false) {
  const std::filesystem::path a = "/nonexistent/a/quib.exe";
  const std::filesystem::path b = "/nonexistent/b/quib.exe";
  harness::check(!handoff::is_same_file(a, b), "assertion failed: !handoff::is_same_file(&a, &b)");
}

}  // namespace
}  // namespace handoff_integration
