#include "standard_output.hpp"

#include <cerrno>
#include <cstdio>
#include <iostream>
#include <system_error>

namespace quib {

std::optional<std::string> flush_standard_output() {
  // errno is left as it is: when an earlier flush (print_help's, say) failed
  // and nothing has run since, it still holds why.
  std::cout.flush();
  const bool lost = !std::cout || std::fflush(stdout) != 0 || std::ferror(stdout) != 0;
  const int error = errno;
  if (!lost) return std::nullopt;
  std::string problem = "cannot write to standard output";
  if (error != 0) problem += ": " + std::error_code(error, std::generic_category()).message();
  return problem;
}

}  // namespace quib
