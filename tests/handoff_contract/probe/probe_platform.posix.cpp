/*
 * Implements the probe's platform calls on POSIX, where argv, the environment and stdout already
 * carry plain bytes and need no conversion.
 */
#include <signal.h>
#include <unistd.h>

#include <cstdlib>

#include "probe_platform.hpp"

extern char** environ;

namespace probe {

void prepare_streams() {}

std::vector<std::string> arguments(int argc, char* argv[]) { return std::vector<std::string>(argv + 1, argv + argc); }

std::vector<std::string> environment() {
  std::vector<std::string> entries;
  // The environ array ends with a null pointer, not a count.
  for (char** entry = environ; *entry != nullptr; ++entry) entries.emplace_back(*entry);
  return entries;
}

std::uint64_t process_id() { return static_cast<std::uint64_t>(::getpid()); }

void die_abruptly() {
  ::kill(::getpid(), SIGKILL);
  std::abort();  // not reached
}

}  // namespace probe
