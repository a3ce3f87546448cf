/*
 * Builds homes whose manifest leads quib to the target probe, runs quib there, and words the
 * failure messages. A case takes a home from home_with_probe, gives run_through_trampoline a
 * command for it, and gets back the run with the report parsed from its stdout. That stdout must
 * parse as a whole probe report, which is what proves the hand-over. The text helpers keep no
 * state.
 */
#include "contract_fixtures.hpp"

#include <algorithm>
#include <optional>
#include <utility>

#include "harness/check.hpp"
#include "process/run.hpp"
#include "quib_home/quib_layout.hpp"
#include "support/text.hpp"
#include "support/utf8.hpp"

namespace handoff_contract {

// The install directory comes first because its path goes into the manifest that the home is
// created with.
HomeWithProbe home_with_probe(std::string_view home_prefix, std::string_view install_prefix) {
  Sandbox install_dir{install_prefix};
  std::filesystem::path probe = case_step([&] { return copy_quib_into(probe_path(), install_dir.root()); });
  Sandbox home = make_sandbox_home(executable_path(), manifest_json_for(install_dir.root()), home_prefix);
  return {std::move(home), std::move(install_dir), std::move(probe)};
}

HandedOver run_through_trampoline(process::Command command, std::string_view invocation) {
  CliRun run = run_quib(std::move(command), "failed to run " + std::string(invocation));
  std::optional<ProbeReport> report = parse_probe_report(run.stdout_bytes());
  if (!report) {
    run.fail("expected '" + std::string(invocation) +
                 "' to be handed over to the installed quib.exe, which reports what it was given on stdout; "
                 "no report came (exit code " +
                 std::to_string(run.code()) + "): stdout='" + support::excerpt(run.stdout_text()) + "' stderr='" +
                 support::excerpt(run.stderr_text()) + "'",
             quotes_both);
  }
  // run.fail ends the case, so the report is present here.
  return {std::move(run), std::move(*report)};
}

std::uint32_t ended_process_id() {
  const process::Finished finished = process::run(process::Command(probe_path()).time_limit(std::chrono::seconds(30)));
  const std::optional<ProbeReport> report = parse_probe_report(finished.stdout_bytes);
  if (!report || finished.exit_code != 0) {
    harness::fail("the target probe " + support::path_text(probe_path()) +
                  " should report its process id and exit 0; stdout='" +
                  support::excerpt(support::decode_lossy(finished.stdout_bytes)) + "'");
  }
  return static_cast<std::uint32_t>(report->pid);
}

process::Command poll_command(const std::filesystem::path& home, std::string_view id, std::string_view seconds) {
  process::Command command = quib_command(home);
  command.args({"poll", id, "listen", "--once", "--pulse-interval", seconds});
  return command;
}

std::string show_list(const std::vector<std::string>& texts) {
  std::string shown = "[";
  for (const std::string& text : texts) {
    if (shown.size() > 1) shown += ", ";
    shown += harness::show(text);
  }
  return shown + "]";
}

std::string argument_difference(const std::vector<std::string>& expected, const std::vector<std::string>& seen) {
  if (seen.size() + 1 == expected.size() && std::equal(seen.begin(), seen.end(), expected.begin())) {
    return "the last argument was dropped";
  }
  // The size test also keeps expected.begin() + 1 valid, since expected then has at least one
  // element.
  if (seen.size() + 1 == expected.size() && std::equal(seen.begin(), seen.end(), expected.begin() + 1)) {
    return "the first argument was dropped";
  }
  if (seen.size() != expected.size()) {
    return std::to_string(seen.size()) + " arguments instead of " + std::to_string(expected.size());
  }
  // Sizes are equal from here on, which the three-iterator calls rely on. Equal lists would also
  // pass as a permutation, so callers compare the lists first.
  if (std::is_permutation(seen.begin(), seen.end(), expected.begin())) return "the order changed";
  // Some element differs, so `at` is not the end: {"a", "b"} against {"a", "c"} gives offset 1,
  // shown as argument 2.
  const auto [at, unused] = std::mismatch(expected.begin(), expected.end(), seen.begin());
  return "argument " + std::to_string(at - expected.begin() + 1) + " changed";
}

std::size_t occurrences(std::string_view text, std::string_view marker) {
  std::size_t count = 0;
  // Resuming behind the whole marker counts "aa" once in "aaa". The marker must not be empty, or
  // the search would not advance.
  for (std::size_t at = text.find(marker); at != std::string_view::npos; at = text.find(marker, at + marker.size())) {
    ++count;
  }
  return count;
}

}  // namespace handoff_contract
