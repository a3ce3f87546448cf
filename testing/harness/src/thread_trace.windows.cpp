// MinGW-w64 emulates thread-local storage and frees it at thread exit before
// the destructors of thread_local objects run, which then touch freed
// memory. Fiber-local storage runs its own callback at thread exit instead.
#include <windows.h>

#include <cstdlib>

#include "thread_trace.hpp"

namespace harness::detail {
namespace {

void WINAPI destroy(void* trace) { delete static_cast<ThreadTrace*>(trace); }

DWORD trace_slot() {
  static const DWORD slot = [] {
    const DWORD allocated = ::FlsAlloc(destroy);
    if (allocated == FLS_OUT_OF_INDEXES) std::abort();  // a fresh process always has slots
    return allocated;
  }();
  return slot;
}

}  // namespace

ThreadTrace& thread_trace() {
  const DWORD slot = trace_slot();
  if (auto* trace = static_cast<ThreadTrace*>(::FlsGetValue(slot))) return *trace;
  auto* trace = new ThreadTrace;
  ::FlsSetValue(slot, trace);
  return *trace;
}

}  // namespace harness::detail
