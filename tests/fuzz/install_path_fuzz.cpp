// Fuzzes the install-path lookup over arbitrary text: whatever parses, the
// lookup never throws and agrees with a plain walk of the same document.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

#include "handoff/install_path.hpp"

namespace {

// The lookup's rule written out the long way, as the oracle.
std::optional<std::string_view> expected_path(const nlohmann::json& document) {
  if (!document.is_object()) return std::nullopt;
  const auto plugins = document.find("plugins");
  if (plugins == document.end() || !plugins->is_object()) return std::nullopt;
  const auto records = plugins->find("qmt@dorvix");
  if (records == plugins->end() || !records->is_array() || records->empty()) return std::nullopt;
  const nlohmann::json& first = records->front();
  if (!first.is_object()) return std::nullopt;
  const auto install_path = first.find("installPath");
  if (install_path == first.end() || !install_path->is_string()) return std::nullopt;
  return std::string_view(install_path->get_ref<const nlohmann::json::string_t&>());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const nlohmann::json document = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (document.is_discarded()) return 0;
  const std::optional<std::string_view> found = handoff::extract_install_path(document);
  const std::optional<std::string_view> expected = expected_path(document);
  if (found.has_value() != expected.has_value()) std::abort();
  // Borrowed, not copied: the very characters of the document.
  if (found && found->data() != expected->data()) std::abort();
  if (found && found->size() != expected->size()) std::abort();
  return 0;
}
