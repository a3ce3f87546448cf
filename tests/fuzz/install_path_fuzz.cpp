// Fuzzes the install-path lookup two ways, each with an oracle that does not
// walk the document the way the lookup does:
// - the input as JSON text: whatever parses, the lookup never throws, and it
//   finds exactly the string the JSON pointer to the first record's
//   "installPath" reaches, provided the records are an array (a pointer's "0"
//   also names an object member);
// - the input as choices that build a manifest piece by piece, each piece
//   either the shape that counts or a near miss (wrong kind, wrong key, empty
//   list, a second record): the lookup finds the path the builder put there
//   exactly when every piece was the right one.
// A path found is borrowed: the very characters of the document.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "handoff/install_path.hpp"

namespace {

using nlohmann::json;

const json::json_pointer records_pointer("/plugins/qmt@dorvix");
const json::json_pointer path_pointer("/plugins/qmt@dorvix/0/installPath");

void require(bool condition) {
  if (!condition) std::abort();
}

void require_same(std::optional<std::string_view> found, const json* expected) {
  require(found.has_value() == (expected != nullptr));
  if (found)
    require(found->data() == expected->get_ref<const json::string_t&>().data() &&
            found->size() == expected->get_ref<const json::string_t&>().size());
}

// The string the pointer reaches, when the records on its way are a list.
const json* pointed_path(const json& document) {
  try {
    const json& path = document.at(path_pointer);
    if (path.is_string() && document.at(records_pointer).is_array()) return &path;
  } catch (const json::exception&) {
    // The pointer does not resolve: some piece on its way is missing or of another kind.
  }
  return nullptr;
}

void check_parsed(std::string_view text) {
  const json document = json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (document.is_discarded()) return;
  require_same(handoff::extract_install_path(document), pointed_path(document));
}

// The input read one choice at a time; zeros once it runs out.
class Choices {
 public:
  Choices(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  unsigned next(unsigned ways) { return position_ < size_ ? data_[position_++] % ways : 0; }
  std::string text() {
    const std::size_t length = next(8);
    std::string out;
    for (std::size_t i = 0; i < length && position_ < size_; ++i) out += static_cast<char>(data_[position_++]);
    return out;
  }
  // A value that is anything but the kind the lookup wants there.
  json other_than(json::value_t kind) {
    for (;;) {
      json value;
      switch (next(6)) {
        case 0: value = nullptr; break;
        case 1: value = next(2) == 1; break;
        case 2: value = static_cast<int>(next(256)) - 128; break;
        case 3: value = text(); break;
        case 4: value = json::array({text()}); break;
        default: value = json::object({{"installPath", text()}}); break;
      }
      if (value.type() != kind) return value;
      if (position_ >= size_) return kind == json::value_t::null ? json(0) : json(nullptr);
    }
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t position_ = 0;
};

// Keys one slip away from the ones that count.
constexpr std::string_view near_plugin_keys[] = {"qmt@dorvi", "QMT@dorvix", "qmt@dorvix ", "qmt"};
constexpr std::string_view near_path_keys[] = {"installpath", "install_path", "InstallPath", "path"};

// Builds a manifest from `choices`. `expected` is the path the lookup must
// find, or empty when some piece was a near miss.
json build(Choices& choices, std::optional<std::string>& expected) {
  expected.reset();
  json record = json::object();
  if (choices.next(2) == 1) record[std::string(near_path_keys[choices.next(4)])] = choices.text();
  bool found = true;
  switch (choices.next(3)) {
    case 0: found = false; break;  // no "installPath"
    case 1:
      record["installPath"] = choices.other_than(json::value_t::string);
      found = false;
      break;
    default: record["installPath"] = choices.text(); break;
  }
  const std::string path = found ? record["installPath"].get<std::string>() : std::string();
  if (choices.next(4) == 0) {
    record = choices.other_than(json::value_t::object);
    found = false;
  }

  json records;
  switch (choices.next(5)) {
    case 0:
      records = json::array();
      found = false;
      break;
    case 1:
      records = choices.other_than(json::value_t::array);
      found = false;
      break;
    case 2:
      // A pointer's "0" names this record too; the lookup wants a list.
      records = json::object({{"0", record}});
      found = false;
      break;
    default:
      records = json::array({record});
      // Later records never count, whatever they hold.
      if (choices.next(2) == 1) records.push_back(json::object({{"installPath", choices.text()}}));
  }

  json plugins = json::object();
  if (choices.next(2) == 1) plugins[std::string(near_plugin_keys[choices.next(4)])] = json::array({record});
  switch (choices.next(4)) {
    case 0: found = false; break;  // no record of quib's
    case 1:
      plugins = choices.other_than(json::value_t::object);
      found = false;
      break;
    default: plugins["qmt@dorvix"] = records;
  }

  json manifest = json::object({{"version", 2}});
  switch (choices.next(4)) {
    case 0:
      manifest["Plugins"] = plugins;
      found = false;
      break;
    case 1:
      manifest = choices.other_than(json::value_t::object);
      found = false;
      break;
    default: manifest["plugins"] = plugins;
  }
  if (found) expected = path;
  return manifest;
}

void check_built(const std::uint8_t* data, std::size_t size) {
  Choices choices(data, size);
  std::optional<std::string> expected;
  const json manifest = build(choices, expected);
  const std::optional<std::string_view> found = handoff::extract_install_path(manifest);
  require(found.has_value() == expected.has_value());
  if (found) {
    require(*found == *expected);
    require_same(found, &manifest.at(path_pointer));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  check_parsed(std::string_view(reinterpret_cast<const char*>(data), size));
  check_built(data, size);
  return 0;
}
