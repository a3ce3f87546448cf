// The objects per_thread() made for one thread, keyed by their type.
#pragma once

#include <utility>
#include <vector>

#include "harness/per_thread.hpp"

namespace harness::detail {

class PerThreadObjects {
 public:
  PerThreadObjects() = default;
  PerThreadObjects(const PerThreadObjects&) = delete;
  PerThreadObjects& operator=(const PerThreadObjects&) = delete;
  // Newest first: an object made later may use one made before it.
  ~PerThreadObjects() {
    for (auto object = objects_.rbegin(); object != objects_.rend(); ++object) object->first->destroy(object->second);
  }

  void* get(const PerThreadType& type) {
    // A handful of types: a linear search beats any map.
    for (const auto& [known, object] : objects_) {
      if (known == &type) return object;
    }
    objects_.reserve(objects_.size() + 1);  // so that a throw leaks nothing
    void* object = type.make();
    objects_.emplace_back(&type, object);
    return object;
  }

 private:
  std::vector<std::pair<const PerThreadType*, void*>> objects_;
};

// The calling thread's own, in storage the platform frees at thread exit.
PerThreadObjects& this_thread_objects();

}  // namespace harness::detail
