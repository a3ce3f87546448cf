#include <csignal>
#include <string>

#include "outcome.hpp"

namespace harness {
namespace {

struct NamedSignal {
  int number;
  const char* name;
};

// Windows has no SIGHUP or SIGQUIT: its console events arrive as SIGINT and
// SIGTERM.
constexpr NamedSignal named_signals[] = {
    {SIGINT, "SIGINT"},
    {SIGTERM, "SIGTERM"},
#ifdef SIGHUP
    {SIGHUP, "SIGHUP"},
#endif
#ifdef SIGQUIT
    {SIGQUIT, "SIGQUIT"},
#endif
};

}  // namespace

std::string signal_name(int signal) {
  for (const NamedSignal& named : named_signals) {
    if (named.number == signal) return named.name;
  }
  return "signal " + std::to_string(signal);
}

}  // namespace harness
