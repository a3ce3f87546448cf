/*
 * Turns failures into phrases that complete a sentence about a file, and parses JSON in two
 * passes: a flat scan that measures nesting with one counter, then the real parser, reached only
 * when the scan stayed within the depth limit.
 */
#include "handoff/bounded_input.hpp"

namespace handoff {

std::string describe(const ReadError& error) {
  switch (error.failure) {
    case ReadFailure::missing: return "does not exist";
    case ReadFailure::symlink: return "is a symbolic link";
    case ReadFailure::not_regular: return "is not a regular file";
    case ReadFailure::too_large: return "is larger than " + std::to_string(max_input_file_bytes) + " bytes";
    case ReadFailure::unreadable: break;
  }
  return "cannot be read: " + error.error.message();
}

std::string describe(JsonProblem problem) {
  if (problem == JsonProblem::too_deep) {
    return "is nested more than " + std::to_string(max_json_depth) + " levels deep";
  }
  return "is not JSON";
}

std::variant<nlohmann::json, JsonProblem> parse_bounded_json(std::string_view text, int max_depth) {
  // Count brackets outside strings first: what the parser builds from a deep
  // document, anything recursive over it (dump, compare) could overflow the
  // stack on.
  int depth = 0;
  bool in_string = false;
  bool escaped = false;
  for (const char c : text) {
    if (in_string) {
      // A backslash shields just the next character: in "a\"[" the escaped quote does not end the
      // string, so the bracket is not counted.
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > max_depth) return JsonProblem::too_deep;
    } else if (c == ']' || c == '}') {
      // Stray closers can take the count below zero, but the parser rejects such text at the first
      // of them.
      --depth;
    }
  }
  nlohmann::json document = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (document.is_discarded()) return JsonProblem::not_json;
  return document;
}

}  // namespace handoff
