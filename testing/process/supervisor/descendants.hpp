// The processes below this one, as /proc shows them.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace process::supervisor {

// Every living (not zombie, not exiting) descendant of `ancestor`, parents before their
// children. A process that starts or ends during the scan may be missed or
// listed dead; callers scan again until nothing is left.
std::vector<pid_t> living_descendants(pid_t ancestor);

// The arguments of `pid` joined by spaces, or its name in brackets when it
// has none (it is exiting, say); empty when it is gone.
std::string command_line_of(pid_t pid);

}  // namespace process::supervisor
