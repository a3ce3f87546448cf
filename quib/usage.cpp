/*
 * Prints one shared usage text, either after the banner on a stream the caller picks or after a
 * problem on standard error, so that help and errors list the same commands.
 */
#include "usage.hpp"

#include <iostream>

#include "exit_codes.hpp"

namespace quib {
namespace {

constexpr std::string_view usage_text =
    "usage:\n"
    "  quib --help | -h | help   show this help\n"
    "  quib list                 list listeners and whether each is live\n"
    "  quib whoami               print the agent id used last\n"
    "  quib poll ID listen [--once] [--psyche] [--pulse-interval SECONDS]\n"
    "                            listen for messages in ID's inbox; without a message,\n"
    "                            print PULSE_TRIGGER every SECONDS (1 to 86400, default 30)\n";

}  // namespace

void print_help(std::ostream& out) {
  out << "quib - Vudedud quib messaging\n\n" << usage_text;
  out.flush();
}

int usage_error(std::string_view problem) {
  // std::cerr flushes after each output, so this path needs no flush of its own.
  std::cerr << "quib: " << problem << "\n" << usage_text;
  return USAGE_EXIT_CODE;
}

}  // namespace quib
