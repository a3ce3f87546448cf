#include "startup_handoff.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "exec_environment.hpp"
#include "pending_handoff.hpp"
#include "printable.hpp"

namespace quib {

void trampoline_if_installed(const Environment& environment, int argc, char* argv[]) {
  if (environment.trampoline_guard) return;
  const std::optional<std::filesystem::path> target = pending_handoff_target(environment);
  if (!target) return;

  std::vector<std::string> arguments;
  arguments.push_back(target->string());
  for (int index = 1; index < argc; ++index) arguments.emplace_back(argv[index]);
  std::vector<std::string> variables = environment_with(trampoline_guard_variable, "1");
  std::vector<char*> argument_block = null_terminated(arguments);
  std::vector<char*> variable_block = null_terminated(variables);

  std::cerr << "HANDOFF: trampoline -> " << printable(*target) << '\n';
  // Anything still buffered would be lost when the process image is replaced.
  std::cout.flush();
  std::cerr.flush();
  std::fflush(nullptr);
  ::execve(target->c_str(), argument_block.data(), variable_block.data());

  const int error = errno;
  std::cerr << "trampoline exec failed: " << std::strerror(error) << " (target " << printable(*target)
            << "); running here instead\n";
}

}  // namespace quib
