// Whether an installed copy of quib is safe to run as the current user.
#pragma once

#include <filesystem>

#include "result.hpp"

namespace quib {

// Done when no other user could have placed or changed `target`, otherwise
// why one could: the file, and the directory it is in, must belong to the
// current user or to root; the file must not be writable by group or others,
// and the directory not unless it is sticky (where others may add files but
// not replace ours). Every link on the way to the target is judged too: it
// must belong to the current user or to root, and its directory follows the
// directory rule.
Done check_trusted(const std::filesystem::path& target);

// True when `target` is trusted; otherwise says why on standard error, once
// per process however often it is asked, and returns false.
bool trusted_for_handoff(const std::filesystem::path& target);

}  // namespace quib
