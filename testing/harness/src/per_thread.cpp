/*
 * Hands out the calling thread's object for a given type descriptor.
 */
#include "harness/per_thread.hpp"

#include "per_thread_objects.hpp"

namespace harness::detail {

void* per_thread_object(const PerThreadType& type) { return this_thread_objects().get(type); }

}  // namespace harness::detail
