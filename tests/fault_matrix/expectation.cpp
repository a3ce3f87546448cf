/*
 * Builds and applies the pattern that a failure message must meet. The two builder functions fill
 * in_order, with code_comparison_failed() going through starts_with(). matches() walks the message
 * from left to right through those pieces before it tries the alternatives, and describe() renders
 * the same pattern as text.
 */
#include "expectation.hpp"

#include <utility>

namespace fault_matrix {

bool Expectation::matches(std::string_view message) const {
  std::size_t at = 0;
  for (std::size_t i = 0; i < in_order.size(); ++i) {
    const std::size_t found = message.find(in_order[i], at);
    if (found == std::string_view::npos || (i == 0 && found != 0)) return false;
    // The search resumes behind the piece just found, so pieces never overlap. Taking the earliest
    // occurrence leaves the most room for later ones.
    at = found + in_order[i].size();
  }
  if (any_of.empty()) return true;
  // The first piece matched at 0, so its size is a valid offset. Alternatives may overlap the
  // later pieces, since only the first is cut off.
  const std::string_view rest = message.substr(in_order.empty() ? 0 : in_order[0].size());
  for (const std::string& alternative : any_of) {
    if (rest.find(alternative) != std::string_view::npos) return true;
  }
  return false;
}

std::string Expectation::describe() const {
  std::string text;
  for (const std::string& piece : in_order) {
    if (!text.empty()) text += "\xE2\x80\xA6";  // …
    text += piece;
  }
  // The closing ellipsis shows that more text may follow the last piece.
  text += "\xE2\x80\xA6";
  if (!any_of.empty()) {
    text += " with one of:";
    for (const std::string& alternative : any_of) text += " '" + alternative + "'";
  }
  return text;
}

Expectation starts_with(std::string prefix, std::vector<std::string> then) {
  Expectation expectation;
  expectation.in_order.push_back(std::move(prefix));
  for (std::string& piece : then) expectation.in_order.push_back(std::move(piece));
  return expectation;
}

Expectation code_comparison_failed(std::string_view relation, std::string message_prefix,
                                   std::vector<std::string> message_rest, std::int32_t seen, std::int32_t expected) {
  std::string values = "exit code: expected ";
  if (relation == "!=") values += "anything but ";
  values += std::to_string(expected) + ", got " + std::to_string(seen);
  // Without a message of the case's own, the values are the whole report.
  if (message_prefix.empty() && message_rest.empty()) return starts_with(values);
  // The values come after the case's own message on an indented line, so they must be the last
  // piece in order.
  message_rest.push_back("\n  " + values);
  return starts_with(std::move(message_prefix), std::move(message_rest));
}

}  // namespace fault_matrix
