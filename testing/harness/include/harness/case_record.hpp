// What a running case leaves for its report besides pass or fail: the output
// of the programs it ran, and under --keep-failed what it kept and how to
// re-run it. All of it belongs to the case that runs on the calling thread.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace harness {

// The name of the case this thread runs; empty outside a case.
std::string_view current_case_name();

// Where kept directories and scripts go under --keep-failed: the test's own
// TEST_UNDECLARED_OUTPUTS_DIR when it is set (made when missing), else a
// directory of the run's own, made on first use in the temporary directory
// under a fresh name (mode 0700) and removed at the end of the run when
// nothing was kept in it: so nothing kept sits at a name another user of a
// shared temporary directory could predict. Nothing without --keep-failed.
// Throws std::filesystem::filesystem_error (or std::runtime_error naming
// TMPDIR) when it cannot be made.
std::optional<std::filesystem::path> kept_directory_root();

// Under --keep-failed, runs `note` once this thread's case has ended, with
// whether it failed (so that what was kept for a failure that the case
// caught can still be released). The line it returns is shown under the
// failure, in the reverse order of the calls, like destructors: what the
// case set up first comes last. Without --keep-failed, does nothing.
void after_case(std::function<std::string(bool failed)> note);

// Appends to what this thread's case reports as its programs' output
// (JUnit's system-out and system-err).
void record_case_output(std::string_view stdout_text, std::string_view stderr_text);

}  // namespace harness
