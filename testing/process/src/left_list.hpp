// The bounded list of processes a run left, as Finished carries it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "process/run.hpp"

namespace process::detail {

// Collects left processes once each: holders of the output first, at most
// max_listed_left_processes listed, every one counted.
class LeftList {
 public:
  // Whether `pid` is already in the list or counted.
  bool contains(std::int64_t pid) const;
  void add(std::int64_t pid, std::string command_line, bool held_output);
  // Moves the list into `finished` (left_behind and left_behind_count).
  void move_into(Finished& finished);

 private:
  std::vector<LeftProcess> listed_;
  std::vector<std::int64_t> seen_;
};

}  // namespace process::detail
