// The harness's main routine: parses options, runs the selected cases on
// worker threads, prints the report and returns the process exit status.
#pragma once

#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

#include "harness/registry.hpp"

namespace harness {

// Exit statuses of main().
inline constexpr int exit_all_passed = 0;
inline constexpr int exit_failed = 101;      // at least one case that ran failed
inline constexpr int exit_usage = 2;         // bad command line
inline constexpr int exit_bad_registry = 3;  // duplicate case names

int main(int argc, char** argv, const Registry& registry);

// What the process around the harness is like, for --color auto.
struct Console {
  bool stdout_is_terminal = false;
  bool no_color = false;  // NO_COLOR is set and not empty
};

// main() without the process: `program` is argv[0] (it names the usage text
// and the JUnit suite), `arguments` the rest. Writes the report to `out`,
// usage and registry errors to `err`, and returns the exit status.
int run(std::string_view program, const std::vector<std::string>& arguments, const Registry& registry,
        std::ostream& out, std::ostream& err, Console console = {});

}  // namespace harness
