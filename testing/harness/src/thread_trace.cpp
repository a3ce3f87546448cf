/*
 * Gives each thread its own trace context, created on its first call here and destroyed at thread
 * exit.
 */
#include "thread_trace.hpp"

namespace harness::detail {

ThreadTrace& thread_trace() {
  thread_local ThreadTrace trace;
  return trace;
}

}  // namespace harness::detail
