// Reading files that anyone may have put in place: a file quib reads can be
// a FIFO, a device, a link to one, huge or nested without end. Reads here
// never block, take regular files only and stop at a size bound; JSON is
// parsed only when its nesting is bounded.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <variant>

#include <nlohmann/json.hpp>

#include "handoff/native_handle.hpp"

namespace handoff {

// No file quib reads (manifest, listener record, agent list) comes near it.
inline constexpr std::size_t max_input_file_bytes = std::size_t{1} << 20;
// Real documents nest a few levels; the bound keeps recursive work shallow.
inline constexpr int max_json_depth = 64;

enum class ReadFailure {
  missing,      // nothing by that name
  symlink,      // a symbolic link where links are refused
  not_regular,  // a directory, FIFO, socket or device
  too_large,    // more bytes than the bound
  unreadable,   // the system refused to open or read it
};

struct ReadError {
  ReadFailure failure;
  std::error_code error;  // the system's error, where there was one
};

// Words for the user, e.g. "is not a regular file"; quotes nothing of the file.
std::string describe(const ReadError& error);

enum class Links { follow, refuse };

// The whole content of `name` (relative to the open directory `directory`),
// opened without blocking and read only when it is a regular file of at most
// `limit` bytes. With Links::refuse a symbolic link (on Windows any reparse
// point) as the last component is refused. Never throws except for
// allocation.
std::variant<std::string, ReadError> read_regular_file(NativeHandle directory, const std::filesystem::path& name,
                                                       Links links, std::size_t limit = max_input_file_bytes);

// The same for `file`, relative to the working directory when not absolute.
std::variant<std::string, ReadError> read_regular_file(const std::filesystem::path& file, Links links,
                                                       std::size_t limit = max_input_file_bytes);

enum class JsonProblem { not_json, too_deep };

// Words for the user, e.g. "is not JSON".
std::string describe(JsonProblem problem);

// Parses `text` when its arrays and objects nest at most `max_depth` deep.
std::variant<nlohmann::json, JsonProblem> parse_bounded_json(std::string_view text, int max_depth = max_json_depth);

}  // namespace handoff
