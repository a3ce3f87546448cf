#include <string>
#include <vector>

#include "quib_main.hpp"

int main(int argc, char* argv[]) {
  return quib::quib_main([argc, argv] {
    // argv[1..]; a caller may pass no argv[0] at all.
    std::vector<std::string> arguments;
    for (int index = 1; index < argc; ++index) arguments.emplace_back(argv[index]);
    return arguments;
  });
}
