// The runner's side of harness/case_record.hpp.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace harness::detail {

// For the whole run, set before any case starts (`root`: the outputs
// directory, when set). Ends the setting before it, removing the run's own
// kept directory when nothing was kept in it.
void set_keeping(bool keep, std::optional<std::filesystem::path> root);

// Starts this thread's record for the case `name` (which must outlive it).
void begin_case_record(std::string_view name);

struct CaseRecord {
  std::vector<std::string> kept;
  std::string stdout_text;
  std::string stderr_text;
};

// Ends this thread's record: runs the failure notes when `failed`, and hands
// back what the case recorded.
CaseRecord end_case_record(bool failed);

}  // namespace harness::detail
