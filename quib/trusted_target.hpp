// Whether an installed copy of quib is safe to run as the current user.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace quib {

// Why another user could have placed or changed `target`, or nothing when
// none could: the file, and the directory it is in, must belong to the
// current user or to root; the file must not be writable by group or others,
// and the directory not unless it is sticky (where others may add files but
// not replace ours). A target reached through links is judged where the
// link is and where it leads.
std::optional<std::string> untrusted_because(const std::filesystem::path& target);

// True when `target` is trusted; otherwise says why on standard error, once
// per process however often it is asked, and returns false.
bool trusted_for_handoff(const std::filesystem::path& target);

}  // namespace quib
