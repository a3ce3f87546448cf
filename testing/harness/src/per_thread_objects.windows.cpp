// MinGW-w64 emulates thread-local storage and frees it at thread exit before
// the destructors of thread_local objects run, which then touch freed
// memory. Fiber-local storage runs its own callback at thread exit instead.
#include <windows.h>

#include <cstdlib>

#include "per_thread_objects.hpp"

namespace harness::detail {
namespace {

void WINAPI destroy(void* objects) { delete static_cast<PerThreadObjects*>(objects); }

DWORD objects_slot() {
  static const DWORD slot = [] {
    const DWORD allocated = ::FlsAlloc(destroy);
    if (allocated == FLS_OUT_OF_INDEXES) std::abort();  // a fresh process always has slots
    return allocated;
  }();
  return slot;
}

}  // namespace

PerThreadObjects& this_thread_objects() {
  const DWORD slot = objects_slot();
  if (auto* objects = static_cast<PerThreadObjects*>(::FlsGetValue(slot))) return *objects;
  auto* objects = new PerThreadObjects;
  ::FlsSetValue(slot, objects);
  return *objects;
}

}  // namespace harness::detail
