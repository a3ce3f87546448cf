// What quib's operations give back: a value, or the reason there is none.
// One shape for every operation that can fail, so that a reason is never a
// bare string that could be taken for a value.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace quib {

// Why something could not be done, in words for the user (the path and the
// system's reason, say). `missing` is set when the reason is only that the
// thing asked for is not there, for callers that treat that apart.
struct Reason {
  std::string message;
  bool missing = false;
};

// A `Value`, or the Reason there is none.
template <class Value>
class Result {
 public:
  Result(Value value) : state_(std::in_place_index<0>, std::move(value)) {}     // NOLINT(google-explicit-constructor)
  Result(Reason reason) : state_(std::in_place_index<1>, std::move(reason)) {}  // NOLINT(google-explicit-constructor)

  bool has_value() const { return state_.index() == 0; }
  explicit operator bool() const { return has_value(); }
  Value& value() { return std::get<0>(state_); }
  const Value& value() const { return std::get<0>(state_); }
  Value& operator*() { return value(); }
  const Value& operator*() const { return value(); }
  Value* operator->() { return &value(); }
  const Value* operator->() const { return &value(); }
  // Only when there is no value.
  const Reason& reason() const { return std::get<1>(state_); }

 private:
  std::variant<Value, Reason> state_;
};

// Done, or the Reason it could not be done.
template <>
class Result<void> {
 public:
  Result() = default;
  Result(Reason reason) : reason_(std::move(reason)) {}  // NOLINT(google-explicit-constructor)

  bool has_value() const { return !reason_; }
  explicit operator bool() const { return has_value(); }
  // Only when it could not be done.
  const Reason& reason() const { return *reason_; }

 private:
  std::optional<Reason> reason_;
};

using Done = Result<void>;

}  // namespace quib
