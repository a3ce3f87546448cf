// Stands in for an installed quib.exe that a trampoline hands over to, and
// says what it was given: its process id, each argument and each
// environment variable, one per line, escaped so that any bytes survive and
// a person can still read them ("pid N", "arg TEXT", "env NAME=VALUE"; a
// backslash is "\\", a byte outside printable ASCII "\xNN"). CONTRACT_PROBE_END says how
// it ends: unset for exit 0, "exit N" for exit code N, "killed" to die as a
// kill would end it.
#include <charconv>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "probe_platform.hpp"

namespace {

std::string escaped(std::string_view bytes) {
  constexpr char digits[] = "0123456789abcdef";
  std::string text;
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '\\') {
      text += "\\\\";
    } else if (byte >= 0x20 && byte < 0x7F) {
      text += c;
    } else {
      text += "\\x";
      text += digits[byte >> 4];
      text += digits[byte & 0xF];
    }
  }
  return text;
}

std::optional<std::string> variable(const std::vector<std::string>& environment, std::string_view name) {
  for (const std::string& entry : environment) {
    if (entry.size() > name.size() && entry.compare(0, name.size(), name) == 0 && entry[name.size()] == '=') {
      return entry.substr(name.size() + 1);
    }
  }
  return std::nullopt;
}

}  // namespace

int main(int argc, char* argv[]) {
  probe::prepare_streams();
  const std::vector<std::string> arguments = probe::arguments(argc, argv);
  const std::vector<std::string> environment = probe::environment();
  std::string report = "pid " + std::to_string(probe::process_id()) + "\n";
  for (const std::string& argument : arguments) report += "arg " + escaped(argument) + "\n";
  for (const std::string& entry : environment) report += "env " + escaped(entry) + "\n";
  std::fwrite(report.data(), 1, report.size(), stdout);
  std::fflush(stdout);

  const std::string end = variable(environment, "CONTRACT_PROBE_END").value_or("");
  if (end == "killed") probe::die_abruptly();
  if (end.starts_with("exit ")) {
    int code = 0;
    std::from_chars(end.data() + 5, end.data() + end.size(), code);
    return code;
  }
  return 0;
}
