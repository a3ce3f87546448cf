// What a case may report besides passing or failing.
#pragma once

#include <string>

namespace harness {

// Tells the report that the running case left processes behind that have
// since been killed: a warning under the case (every format shows it), or,
// with --leaks fail, a failure of the case once it ends. Called on the
// case's own thread; outside a case it does nothing.
void warn_leak(std::string text);

// The same for what a case leaves on disk (a throw-away directory that could
// not be removed completely, `message` naming each path), where nothing may
// throw: a warning, or a failure under --leaks fail. Outside a case,
// `message` goes to stderr.
void warn_left_on_disk(const std::string& message) noexcept;

}  // namespace harness
