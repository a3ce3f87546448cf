#include "left_list.hpp"

#include <algorithm>
#include <utility>

namespace process::detail {

bool LeftList::contains(std::int64_t pid) const { return std::find(seen_.begin(), seen_.end(), pid) != seen_.end(); }

void LeftList::add(std::int64_t pid, std::string command_line, bool held_output) {
  if (contains(pid)) return;
  seen_.push_back(pid);
  LeftProcess left{pid, std::move(command_line), held_output};
  if (listed_.size() < max_listed_left_processes) {
    listed_.push_back(std::move(left));
  } else if (held_output) {
    // A holder of the output says more than any other: it takes the place
    // of the last listed one that held nothing.
    const auto other =
        std::find_if(listed_.rbegin(), listed_.rend(), [](const LeftProcess& p) { return !p.held_output; });
    if (other != listed_.rend()) *other = std::move(left);
  }
}

void LeftList::move_into(Finished& finished) {
  std::stable_partition(listed_.begin(), listed_.end(), [](const LeftProcess& p) { return p.held_output; });
  finished.left_behind = std::move(listed_);
  finished.left_behind_count = seen_.size();
  listed_.clear();
}

}  // namespace process::detail
