// How a case fails: by ending early with a message. Every check takes the
// place it is called from, so that a failure report can point at it.
#pragma once

#include <concepts>
#include <cstdint>
#include <exception>
#include <optional>
#include <source_location>
#include <sstream>
#include <string>
#include <string_view>
#include <system_error>
#include <type_traits>
#include <utility>
#include <vector>

namespace harness {

// Thrown to end a case early; the runner records its message as the failure,
// with where it was raised and the context (harness/trace.hpp) in force then:
// unwinding takes the context away before the runner sees the failure.
class CaseFailure : public std::exception {
 public:
  CaseFailure(std::string message, std::source_location where);
  const char* what() const noexcept override { return message_.c_str(); }
  const std::string& message() const noexcept { return message_; }
  std::string_view file() const noexcept { return file_; }
  std::uint32_t line() const noexcept { return line_; }
  const std::vector<std::string>& context() const noexcept { return context_; }

 private:
  std::string message_;
  std::string_view file_;  // source_location's file names live as long as the program
  std::uint32_t line_;
  std::vector<std::string> context_;
};

[[noreturn]] void fail(std::string message, std::source_location where = std::source_location::current());

// Ends the case with `message` when `condition` is false.
void check(bool condition, std::string_view message, std::source_location where = std::source_location::current());

// Ends the case with `message` when `text` does not contain `marker`, or, for
// check_lacks, when it does. The message is reported as given.
void check_contains(std::string_view text, std::string_view marker, std::string_view message,
                    std::source_location where = std::source_location::current());
void check_lacks(std::string_view text, std::string_view marker, std::string_view message,
                 std::source_location where = std::source_location::current());

// Shows a value the way failure reports do: texts quoted and escaped,
// optionals as the value or "nullopt", anything streamable as streamed.
template <class T>
std::string show(const T& value);

namespace detail {
// `text` in double quotes; quotes, backslashes and control characters escaped
// the way a C string literal writes them.
std::string quote(std::string_view text);
// `c` in single quotes, escaped like quote().
std::string quote_char(char c);
[[noreturn]] void fail_comparison(std::string_view relation, std::string_view message, const std::string& actual,
                                  const std::string& expected, std::source_location where);

// Integers that std::cmp_equal accepts: comparing them by value keeps
// check_eq(size, 3) free of sign-comparison warnings and of their surprises.
template <class T>
concept value_integer =
    std::integral<T> && !std::same_as<T, bool> && !std::same_as<T, char> && !std::same_as<T, wchar_t> &&
    !std::same_as<T, char8_t> && !std::same_as<T, char16_t> && !std::same_as<T, char32_t>;

template <class A, class E>
bool equal(const A& actual, const E& expected) {
  if constexpr (value_integer<A> && value_integer<E>) {
    return std::cmp_equal(actual, expected);
  } else {
    return actual == expected;
  }
}
}  // namespace detail

template <class T>
std::string show(const T& value) {
  if constexpr (std::is_pointer_v<T> && std::is_convertible_v<const T&, std::string_view>) {
    return value == nullptr ? std::string("nullptr") : detail::quote(std::string_view(value));
  } else if constexpr (std::is_convertible_v<const T&, std::string_view>) {
    return detail::quote(std::string_view(value));
  } else if constexpr (std::is_same_v<T, std::nullopt_t>) {
    return "nullopt";
  } else if constexpr (requires {
                         value.has_value();
                         *value;
                       }) {
    return value.has_value() ? show(*value) : std::string("nullopt");
  } else if constexpr (std::is_same_v<T, bool>) {
    return value ? "true" : "false";
  } else if constexpr (std::is_same_v<T, char>) {
    return detail::quote_char(value);
  } else if constexpr (std::is_same_v<T, signed char> || std::is_same_v<T, unsigned char>) {
    // Streamed as characters otherwise; these hold small numbers.
    return std::to_string(static_cast<int>(value));
  } else {
    std::ostringstream out;
    out << value;
    return out.str();
  }
}

// Ends the case when actual != expected, showing both values after `message`:
//   assertion `actual == expected` failed: <message>
//     expected: <expected>
//       actual: <actual>
template <class A, class E>
void check_eq(const A& actual, const E& expected, std::string_view message = {},
              std::source_location where = std::source_location::current()) {
  if (!detail::equal(actual, expected)) {
    detail::fail_comparison("==", message, show(actual), show(expected), where);
  }
}

// Ends the case when actual == expected, showing both values after `message`
// as check_eq() does, the expected one as "anything but <expected>".
template <class A, class E>
void check_ne(const A& actual, const E& expected, std::string_view message = {},
              std::source_location where = std::source_location::current()) {
  if (detail::equal(actual, expected)) {
    detail::fail_comparison("!=", message, show(actual), show(expected), where);
  }
}

// A set-up step with a fixed message: runs `step` and, when it throws a
// std::system_error, ends the case with "<message>: <the system's text>".
template <class Step>
auto check_step(Step&& step, std::string_view message, std::source_location where = std::source_location::current())
    -> decltype(std::forward<Step>(step)()) {
  try {
    return std::forward<Step>(step)();
  } catch (const std::system_error& error) {
    fail(std::string(message) + ": " + error.code().message(), where);
  }
}

// Ends the case with "<message>: <the system's text>" when `error` is set.
void check_step(std::error_code error, std::string_view message,
                std::source_location where = std::source_location::current());

}  // namespace harness
