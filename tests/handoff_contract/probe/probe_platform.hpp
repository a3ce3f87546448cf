// What the target probe needs of its platform.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace probe {

// Standard output passes bytes unchanged (no line-end translation).
void prepare_streams();

// argv[1..] as UTF-8.
std::vector<std::string> arguments(int argc, char* argv[]);

// Every environment entry, NAME=VALUE, as UTF-8.
std::vector<std::string> environment();

std::uint64_t process_id();

// Ends this process the way a kill ends it: SIGKILL on POSIX; on Windows
// terminated with STATUS_CONTROL_C_EXIT.
[[noreturn]] void die_abruptly();

}  // namespace probe
