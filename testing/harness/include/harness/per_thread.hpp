// One object of a type per thread, made on first use and destroyed when the
// thread ends. For state the harness and the fixtures keep per worker thread
// (the running case, src/current_case.hpp): MinGW-w64 emulates
// thread-local storage and can free it before the destructors of
// thread_local objects run, so a plain thread_local with a destructor is not
// safe on every platform this code runs on.
#pragma once

#include <memory>

namespace harness {
namespace detail {

struct PerThreadType {
  void* (*make)();
  void (*destroy)(void*);
};

// The calling thread's object of `type`, made with type.make on first use.
void* per_thread_object(const PerThreadType& type);

}  // namespace detail

template <class T>
T& per_thread() {
  static constexpr detail::PerThreadType type{[]() -> void* { return new T(); },
                                              [](void* object) { delete static_cast<T*>(object); }};
  return *static_cast<T*>(detail::per_thread_object(type));
}

}  // namespace harness
