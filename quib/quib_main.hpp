// quib's whole run, below the platform's entry point (entry.posix.cpp,
// entry.windows.cpp), which hands over the arguments in UTF-8.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace quib {

// Runs quib with the arguments `read_arguments` returns (argv[1..]) and
// returns its exit code; read inside, so that a failure to read them is
// reported like any other.
int quib_main(const std::function<std::vector<std::string>()>& read_arguments);

}  // namespace quib
