/*
 * Prints the planned cases in plan order, as plain lines or as one JSON object a line. The text is
 * gathered whole and written in one go.
 */
#include "listing.hpp"

#include <string>

#include <nlohmann/json.hpp>

namespace harness {

void list_cases(const Plan& plan, Listing listing, std::ostream& out) {
  std::string text;
  for (const PlannedCase& planned : plan.cases) {
    const CaseDescriptor& descriptor = *planned.descriptor;
    if (listing == Listing::json) {
      // The library's default object sorts its keys, so the order of these assignments does not
      // show in the output.
      nlohmann::json entry;
      entry["event"] = "listed";
      entry["name"] = std::string(descriptor.name);
      entry["ignored"] = descriptor.ignored;
      entry["runs_under_test"] = descriptor.traits.runs_under_test;
      // The key is present even without a reason, as null.
      entry["reason"] =
          descriptor.ignore_reason ? nlohmann::json(std::string(*descriptor.ignore_reason)) : nlohmann::json(nullptr);
      entry["file"] = std::string(descriptor.position.file);
      entry["line"] = descriptor.position.line;
      entry["column"] = descriptor.position.column;
      entry["end_line"] = descriptor.position.end_line;
      entry["end_column"] = descriptor.position.end_column;
      // An indent of -1 keeps the object on one line, and the replace handler puts a substitute
      // character for invalid UTF-8 where the default would throw.
      text += entry.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
      continue;
    }
    text += std::string(descriptor.name) + ": test";
    if (descriptor.ignored) text += " (ignored)";
    text += "\n";
  }
  out << text;
  out.flush();
}

}  // namespace harness
