/*
 * Gives each thread its own object list, destroyed at thread exit.
 */
#include "per_thread_objects.hpp"

namespace harness::detail {

PerThreadObjects& this_thread_objects() {
  thread_local PerThreadObjects objects;
  return objects;
}

}  // namespace harness::detail
