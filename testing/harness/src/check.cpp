/*
 * Ends a case by throwing: the checks here go through fail(), which throws a CaseFailure with the
 * message, place and context. check_eq() and check_ne() come in through detail::fail_comparison,
 * with both values already made text by show(), which uses the quoting defined here. `where` is
 * handed on at each step, because a default taken here would name this file instead of the
 * caller's.
 */
#include "harness/check.hpp"

#include "harness/trace.hpp"
#include "support/escaped_byte.hpp"

namespace harness {

CaseFailure::CaseFailure(std::string message, std::source_location where)
    : message_(std::move(message)), file_(where.file_name()), line_(where.line()), context_(current_trace()) {}

void fail(std::string message, std::source_location where) { throw CaseFailure(std::move(message), where); }

void check(bool condition, std::string_view message, std::source_location where) {
  if (!condition) fail(std::string(message), where);
}

void check_contains(std::string_view text, std::string_view marker, std::string_view message,
                    std::source_location where) {
  if (text.find(marker) == std::string_view::npos) fail(std::string(message), where);
}

void check_lacks(std::string_view text, std::string_view marker, std::string_view message, std::source_location where) {
  // An empty `marker` is found in every text, so this check then fails even for an empty `text`.
  if (text.find(marker) != std::string_view::npos) fail(std::string(message), where);
}

void check_step(std::error_code error, std::string_view message, std::source_location where) {
  if (error) fail(std::string(message) + ": " + error.message(), where);
}

namespace detail {
namespace {

// Appends `c` as a C literal would write it inside `delimiter` quotes.
void append_escaped(std::string& out, char c, char delimiter) {
  switch (c) {
    case '\\': out += "\\\\"; return;
    case '\n': out += "\\n"; return;
    case '\r': out += "\\r"; return;
    case '\t': out += "\\t"; return;
    case '\a': out += "\\a"; return;
    case '\b': out += "\\b"; return;
    case '\f': out += "\\f"; return;
    case '\v': out += "\\v"; return;
    default: break;
  }
  // Only the delimiter in use is escaped: an apostrophe stays bare inside quote() but gets a
  // backslash in quote_char().
  if (c == delimiter) {
    out += '\\';
    out += c;
    return;
  }
  // Where char is signed, a byte such as 0xC3 is negative and would count as below 0x20; as
  // unsigned char it is 195 and passes through.
  const auto byte = static_cast<unsigned char>(c);
  if (byte < 0x20 || byte == 0x7f) {
    out += support::escaped_byte(byte);
    return;
  }
  out += c;  // bytes of UTF-8 sequences pass unchanged
}

}  // namespace

std::string quote(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out += '"';
  for (char c : text) append_escaped(out, c, '"');
  out += '"';
  return out;
}

std::string quote_char(char c) {
  std::string out = "'";
  append_escaped(out, c, '\'');
  out += '\'';
  return out;
}

void fail_comparison(std::string_view relation, std::string_view message, const std::string& actual,
                     const std::string& expected, std::source_location where) {
  std::string text = "assertion `actual ";
  text += relation;
  text += " expected` failed";
  if (!message.empty()) {
    text += ": ";
    text += message;
  }
  text += "\n  expected: ";
  // For check_ne(3, 3) the report reads "expected: anything but 3" and "actual: 3".
  if (relation == "!=") text += "anything but ";
  text += expected;
  text += "\n    actual: ";
  text += actual;
  fail(std::move(text), where);
}

}  // namespace detail
}  // namespace harness
