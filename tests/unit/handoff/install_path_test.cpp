/*
 * Checks how the install path of the "qmt@dorvix" plugin is looked up in a parsed manifest. A
 * table of manifest shapes runs through one parameterised test, where any departure from the
 * expected structure must give an empty result and not an exception. A separate test pins that the
 * path found is a view into the manifest, so callers must keep the document alive while they use
 * it.
 */
#include "handoff/install_path.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace {

struct ManifestShape {
  // Only shown in failure messages, so it may hold spaces and colons, unlike a test name.
  const char* what;
  const char* json;
  // Empty means no path may be found. That differs from an empty string, which is a path that is
  // present.
  std::optional<std::string> expected;
};

class ExtractInstallPath : public ::testing::TestWithParam<ManifestShape> {};

TEST_P(ExtractInstallPath, FollowsTheFirstRecordOfThePlugin) {
  const ManifestShape& shape = GetParam();
  // Parse throws on bad syntax, so each row must be valid JSON, however wrong its structure. The
  // document stays a named variable because `found` points into it.
  const nlohmann::json manifest = nlohmann::json::parse(shape.json);
  const std::optional<std::string_view> found = handoff::extract_install_path(manifest);
  if (shape.expected) {
    // Fatal, so that `found` is not dereferenced below when it is empty.
    ASSERT_TRUE(found.has_value()) << shape.what;
    EXPECT_EQ(*found, *shape.expected) << shape.what;
  } else {
    // The dereference is evaluated only when the check fails, which is when there is a value to
    // show.
    EXPECT_FALSE(found.has_value()) << shape.what << ": got " << *found;
  }
}

// Only the first record counts: if it lacks the path or is not an object, a good second record is
// not tried. The key must match exactly, letter case and marketplace included, and a path that is
// not a string is refused without conversion. The version member is not needed.
const ManifestShape shapes[] = {
    {"valid", R"({"version":2,"plugins":{"qmt@dorvix":[{"installPath":"/path/to/qmt","version":"1.8.5"}]}})",
     "/path/to/qmt"},
    {"only another plugin", R"({"version":2,"plugins":{"other@mp":[{"installPath":"/x"}]}})", std::nullopt},
    {"two records: first wins", R"({"plugins":{"qmt@dorvix":[{"installPath":"/first"},{"installPath":"/second"}]}})",
     "/first"},
    {"first record lacks the path", R"({"plugins":{"qmt@dorvix":[{"version":"1"},{"installPath":"/second"}]}})",
     std::nullopt},
    {"first record not an object", R"({"plugins":{"qmt@dorvix":["/a",{"installPath":"/b"}]}})", std::nullopt},
    {"path is a number", R"({"plugins":{"qmt@dorvix":[{"installPath":7}]}})", std::nullopt},
    {"path is null", R"({"plugins":{"qmt@dorvix":[{"installPath":null}]}})", std::nullopt},
    {"path is a boolean", R"({"plugins":{"qmt@dorvix":[{"installPath":true}]}})", std::nullopt},
    {"path is an array", R"({"plugins":{"qmt@dorvix":[{"installPath":["/a"]}]}})", std::nullopt},
    {"path is an object", R"({"plugins":{"qmt@dorvix":[{"installPath":{"p":"/a"}}]}})", std::nullopt},
    {"single record instead of array", R"({"plugins":{"qmt@dorvix":{"installPath":"/a"}}})", std::nullopt},
    {"empty record array", R"({"plugins":{"qmt@dorvix":[]}})", std::nullopt},
    {"no plugins member", R"({"version":2})", std::nullopt},
    {"plugins is an array", R"({"plugins":[{"qmt@dorvix":[{"installPath":"/a"}]}]})", std::nullopt},
    {"document is an array", R"([{"plugins":{}}])", std::nullopt},
    {"document is a string", R"("qmt@dorvix")", std::nullopt},
    {"document is a number", "2", std::nullopt},
    {"document is null", "null", std::nullopt},
    {"key differs in case", R"({"plugins":{"QMT@dorvix":[{"installPath":"/a"}]}})", std::nullopt},
    {"other marketplace", R"({"plugins":{"qmt@other":[{"installPath":"/a"}]}})", std::nullopt},
    {"no version member", R"({"plugins":{"qmt@dorvix":[{"installPath":"/a"}]}})", "/a"},
    {"empty path is present", R"({"plugins":{"qmt@dorvix":[{"installPath":""}]}})", ""},
    {"escapes are decoded", R"({"plugins":{"qmt@dorvix":[{"installPath":"C:\\Users\\q \"x\""}]}})",
     "C:\\Users\\q \"x\""},
    {"unknown members ignored",
     R"({"extra":1,"plugins":{"a@b":[],"qmt@dorvix":[{"scope":"user","installPath":"/a","more":[1]}]}})", "/a"},
};

// No name generator is given, so the tests are numbered by position, and inserting a row renumbers
// those after it.
INSTANTIATE_TEST_SUITE_P(Shapes, ExtractInstallPath, ::testing::ValuesIn(shapes));

TEST(ExtractInstallPathBorrowing, ResultPointsIntoTheDocument) {
  const nlohmann::json manifest = nlohmann::json::parse(R"({"plugins":{"qmt@dorvix":[{"installPath":"/p"}]}})");
  const std::optional<std::string_view> found = handoff::extract_install_path(manifest);
  ASSERT_TRUE(found.has_value());
  // get_ref gives the string stored in the document; get would return a copy with another address.
  const auto& stored = manifest["plugins"]["qmt@dorvix"][0]["installPath"].get_ref<const std::string&>();
  // Compares pointers, not text: an equal copy of the path would fail here.
  EXPECT_EQ(found->data(), stored.data());
}

}  // namespace
