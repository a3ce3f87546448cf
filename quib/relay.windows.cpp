#include <cstdio>
#include <iostream>

#include "environment.hpp"
#include "handoff/child_in_job.hpp"
#include "printable.hpp"
#include "relay.hpp"

namespace quib {

std::optional<int> relay_to(const std::filesystem::path& target, const std::vector<std::string>& arguments) {
  // The child writes into the same streams; what we buffered must come first.
  std::cout.flush();
  std::cerr.flush();
  std::fflush(nullptr);
  // It shares our console, so console events reach it without us; the job
  // ends it when we end.
  auto outcome = handoff::run_child_in_job(target, arguments, handoff_child_variable, "1");
  if (const auto* problem = std::get_if<std::string>(&outcome)) {
    std::cerr << "trampoline spawn failed: " << *problem << " (target " << printable(target)
              << "); polling here instead\n";
    return std::nullopt;
  }
  return static_cast<int>(std::get<std::uint32_t>(outcome));
}

}  // namespace quib
