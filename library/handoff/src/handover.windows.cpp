/*
 * Runs the target as a child and then exits with its code, so hand_over returns only when there is
 * a problem to report.
 */
#include <windows.h>

#include "handoff/child_in_job.hpp"
#include "handoff/handover.hpp"

namespace handoff {

std::string hand_over(const std::filesystem::path& target, const std::vector<std::string>& arguments,
                      std::string_view name, std::string_view value) {
  auto outcome = run_child_in_job(target, arguments, name, value);
  if (auto* problem = std::get_if<std::string>(&outcome)) return std::move(*problem);
  ::ExitProcess(std::get<std::uint32_t>(outcome));
}

}  // namespace handoff
