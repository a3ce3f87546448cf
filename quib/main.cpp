// quib: Vudedud quib messaging. Hands the invocation off to a newer installed
// copy when there is one, then runs the command.
#include <exception>
#include <functional>
#include <iostream>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "environment.hpp"
#include "exit_codes.hpp"
#include "list.hpp"
#include "poll.hpp"
#include "quib_main.hpp"
#include "self_process.hpp"
#include "standard_output.hpp"
#include "startup_handoff.hpp"
#include "usage.hpp"
#include "whoami.hpp"

namespace {

int run_command(const quib::Environment& environment, const std::vector<std::string>& invocation) {
  const std::vector<std::string_view> arguments(invocation.begin(), invocation.end());
  if (arguments.empty()) {
    quib::print_help(std::cout);
    return quib::SUCCESS_EXIT_CODE;
  }
  const std::string_view command = arguments.front();
  const std::span<const std::string_view> rest = std::span(arguments).subspan(1);
  if (command == "--help" || command == "-h" || command == "help") {
    quib::print_help(std::cout);
    return quib::SUCCESS_EXIT_CODE;
  }
  if (command == "poll") return quib::run_poll(environment, rest, invocation);
  if (!rest.empty()) {
    return quib::usage_error(std::string(command) + " takes no arguments, got '" + std::string(rest.front()) + "'");
  }
  if (command == "list") return quib::run_list(environment);
  if (command == "whoami") return quib::run_whoami(environment);
  return quib::usage_error("unknown command '" + std::string(command) + "'");
}

}  // namespace

namespace quib {

int quib_main(const std::function<std::vector<std::string>()>& read_arguments) {
  try {
    prepare_standard_streams();
    // argv[1..]; a caller may pass no argv[0] at all.
    const std::vector<std::string> invocation = read_arguments();
    const Environment environment = read_environment();
    // Before anything else, argument checks included: the installed copy may
    // know commands this one does not.
    trampoline_if_installed(environment, invocation);
    const int status = run_command(environment, invocation);
    // Output that never arrived is a failure, never a silent success: a
    // command that failed already said why (and ends with its own code).
    if (const std::optional<std::string> problem = flush_standard_output()) {
      if (status != SUCCESS_EXIT_CODE) return status;
      std::cerr << "quib: " << *problem << '\n';
      return FAILURE_EXIT_CODE;
    }
    return status;
  } catch (const std::exception& error) {
    std::cerr << "quib: unexpected error: " << error.what() << '\n';
    return FAILURE_EXIT_CODE;
  }
}

}  // namespace quib
