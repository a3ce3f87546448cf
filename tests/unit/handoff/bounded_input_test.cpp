/*
 * Checks the limits handoff puts on outside input: which directory entries it reads as files and
 * up to what size, and how deeply JSON may nest. Both tests walk a table whose expected value also
 * says whether the input is accepted or refused, and that picks the branch of checks. The file
 * cases run against real entries in a fresh scratch directory, read by name relative to an open
 * directory descriptor.
 */
#include "handoff/bounded_input.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>

#include "support/scratch_directory.hpp"

namespace fs = std::filesystem;

namespace {

// A throw-away directory, removed with what it holds.
struct ScratchDir {
  // Must stay above `path`: members are initialised in declaration order, and `path` is taken from
  // it. The directory lasts as long as this object.
  support::ScratchDirectory scratch{"bounded-input-test-"};
  fs::path path = scratch.path();
};

void write(const fs::path& file, const std::string& bytes) {
  // The temporary stream is closed at the end of the statement, so the bytes are in the file
  // before anything reads it.
  std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
}

struct Expected {
  const char* what;
  std::function<void(const fs::path& dir)> lay_out;  // makes "f" in the directory
  handoff::Links links;
  // A string is the exact content a successful read must give; a ReadFailure is the reason a
  // refused one must report.
  std::variant<std::string, handoff::ReadFailure> result;
};

// The bound is inclusive: 16 bytes are read whole, while 17 give too_large and not a cut-off text.
// The FIFO row also guards against hanging, since a plain blocking open for reading waits for a
// writer. The device row is reached through a followed link, so the type that counts is the
// target's.
TEST(ReadRegularFile, TakesRegularFilesWithinTheBoundOnly) {
  constexpr std::size_t limit = 16;
  const Expected cases[] = {
      {"regular file", [](const fs::path& dir) { write(dir / "f", "{\"a\":1}"); }, handoff::Links::refuse,
       std::string("{\"a\":1}")},
      {"empty file", [](const fs::path& dir) { write(dir / "f", ""); }, handoff::Links::refuse, std::string()},
      {"exactly at the bound", [](const fs::path& dir) { write(dir / "f", std::string(limit, 'x')); },
       handoff::Links::refuse, std::string(limit, 'x')},
      {"a byte over the bound", [](const fs::path& dir) { write(dir / "f", std::string(limit + 1, 'x')); },
       handoff::Links::refuse, handoff::ReadFailure::too_large},
      {"missing", [](const fs::path&) {}, handoff::Links::follow, handoff::ReadFailure::missing},
      {"directory", [](const fs::path& dir) { fs::create_directory(dir / "f"); }, handoff::Links::follow,
       handoff::ReadFailure::not_regular},
      {"FIFO without a writer", [](const fs::path& dir) { ::mkfifo((dir / "f").c_str(), 0644); },
       handoff::Links::follow, handoff::ReadFailure::not_regular},
      {"link to a device", [](const fs::path& dir) { fs::create_symlink("/dev/zero", dir / "f"); },
       handoff::Links::follow, handoff::ReadFailure::not_regular},
      {"followed link to a file",
       [](const fs::path& dir) {
         // The target is a regular file within the bound, so the result depends on the link policy
         // alone.
         write(dir / "real", "linked");
         fs::create_symlink(dir / "real", dir / "f");
       },
       handoff::Links::follow, std::string("linked")},
      {"refused link to a file",
       [](const fs::path& dir) {
         // Same layout as the followed case; only the policy differs. The dangling row below
         // expects symlink and not missing, so a refused link is reported without regard to its
         // target.
         write(dir / "real", "linked");
         fs::create_symlink(dir / "real", dir / "f");
       },
       handoff::Links::refuse, handoff::ReadFailure::symlink},
      {"refused dangling link", [](const fs::path& dir) { fs::create_symlink(dir / "nowhere", dir / "f"); },
       handoff::Links::refuse, handoff::ReadFailure::symlink},
  };
  for (const Expected& expected : cases) {
    // New for each case, because every layout uses the name "f".
    const ScratchDir scratch;
    expected.lay_out(scratch.path);
    const int directory = ::open(scratch.path.c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(directory, 0);
    // The result is kept and the descriptor closed before any check, since a failing ASSERT
    // returns from the test at once.
    const auto result = handoff::read_regular_file(directory, "f", expected.links, limit);
    ::close(directory);
    if (const auto* content = std::get_if<std::string>(&expected.result)) {
      // The streamed text is evaluated only when the check fails, and then the result holds a
      // ReadError, so the std::get in it does not throw.
      ASSERT_TRUE(std::holds_alternative<std::string>(result))
          << expected.what << ": " << handoff::describe(std::get<handoff::ReadError>(result));
      EXPECT_EQ(std::get<std::string>(result), *content) << expected.what;
    } else {
      ASSERT_TRUE(std::holds_alternative<handoff::ReadError>(result)) << expected.what << " was read";
      EXPECT_EQ(std::get<handoff::ReadError>(result).failure, std::get<handoff::ReadFailure>(expected.result))
          << expected.what << ": " << handoff::describe(std::get<handoff::ReadError>(result));
    }
  }
}

TEST(ParseBoundedJson, RefusesNestingBeyondTheBoundButCountsOnlyRealBrackets) {
  // nested(3) gives "[[[]]]", which is valid JSON, so depth is the only ground for refusing it.
  const auto nested = [](int depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  const struct {
    const char* what;
    std::string text;
    // Empty where the text must parse.
    std::optional<handoff::JsonProblem> problem;
  } cases[] = {
      {"at the bound", nested(handoff::max_json_depth), std::nullopt},
      {"one over the bound", nested(handoff::max_json_depth + 1), handoff::JsonProblem::too_deep},
      {"far over the bound", nested(100000), handoff::JsonProblem::too_deep},
      {"objects count too",
       std::string(handoff::max_json_depth, '[') + "{}" + std::string(handoff::max_json_depth, ']'),
       handoff::JsonProblem::too_deep},
      {"brackets inside a string", "[\"" + std::string(1000, '[') + "\"]", std::nullopt},
      {"escaped quote keeps the string open", "[\"\\\"" + std::string(1000, '{') + "\"]", std::nullopt},
      {"not JSON", "{\"a\":", handoff::JsonProblem::not_json},
      {"empty text", "", handoff::JsonProblem::not_json},
  };
  for (const auto& json : cases) {
    const auto parsed = handoff::parse_bounded_json(json.text);
    // The kind of problem matters as well as the refusal: too_deep and not_json must stay
    // distinct.
    if (json.problem) {
      ASSERT_TRUE(std::holds_alternative<handoff::JsonProblem>(parsed)) << json.what << " was accepted";
      EXPECT_EQ(std::get<handoff::JsonProblem>(parsed), *json.problem) << json.what;
    } else {
      EXPECT_TRUE(std::holds_alternative<nlohmann::json>(parsed)) << json.what << " was refused";
    }
  }
}

}  // namespace
