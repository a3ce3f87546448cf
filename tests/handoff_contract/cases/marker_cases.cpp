// Each marker a caller reads from quib appears once, on the stream it
// belongs to, in lines that end in "\n" (no "\r\n") with a final line feed:
// a wrapper that reads quib's output line by line, or counts markers, must
// get exactly one. The help banner may go to either stream, once in all.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "contract_fixtures.hpp"
#include "harness/check.hpp"
#include "harness/registry.hpp"

namespace handoff_contract {
namespace {

enum class Stream { out, err, either };

// A situation in which quib writes one marker: it makes what the run needs
// (kept alive in `homes`) and returns the command.
struct MarkerRow {
  std::string_view what;
  std::string marker;
  Stream stream;
  std::function<process::Command(std::vector<Sandbox>& homes)> command;
};

// Another copy installed: the target probe, small to copy (no run here
// reaches it but the trampoline's).
process::Command with_copy_installed(std::vector<Sandbox>& homes) {
  HomeWithProbe setup = home_with_probe();
  homes.push_back(std::move(setup.home));
  homes.push_back(std::move(setup.install_dir));
  return quib_command(homes.front().root());
}

const std::vector<MarkerRow>& marker_rows() {
  static const std::vector<MarkerRow> rows = {
      {"trampoline", "HANDOFF: trampoline ->", Stream::err,
       [](std::vector<Sandbox>& homes) { return with_copy_installed(homes).arg("whoami"); }},
      {"list without listeners", "No quibs.", Stream::err,
       [](std::vector<Sandbox>& homes) {
         homes.push_back(make_sandbox_home(std::nullopt));
         return quib_command(homes.front().root()).arg("list");
       }},
      {"help, guard set", "Vudedud quib messaging", Stream::either,
       [](std::vector<Sandbox>& homes) {
         return with_copy_installed(homes).env("QMT_TRAMPOLINE_GUARD", "1").arg("--help");
       }},
      {"duplicate listener", "DUPLICATE:", Stream::err,
       [](std::vector<Sandbox>& homes) {
         homes.push_back(make_sandbox_home(std::nullopt));
         seed_listener(homes.front().root(), "marker-dup");
         return poll_command(homes.front().root(), "marker-dup", "1");
       }},
      {"handoff child deferring", "HANDOFF_BUBBLE:marker-bubble", Stream::err,
       [](std::vector<Sandbox>& homes) {
         return with_copy_installed(homes)
             .env("QUIB_HANDOFF_CHILD", "1")
             .env("QMT_TRAMPOLINE_GUARD", "1")
             .args({"poll", "marker-bubble", "listen", "--once", "--pulse-interval", "1"});
       }},
      {"deferring to a wrapper", "HANDOFF_DEFER:marker-defer", Stream::err,
       [](std::vector<Sandbox>& homes) {
         return with_copy_installed(homes)
             .env("QUIB_UNDER_WRAPPER", "1")
             .env("QMT_TRAMPOLINE_GUARD", "1")
             .args({"poll", "marker-defer", "listen", "--once", "--pulse-interval", "1"});
       }},
      {"pulse", "PULSE_TRIGGER", Stream::out,
       [](std::vector<Sandbox>& homes) {
         homes.push_back(make_sandbox_home(std::nullopt));
         return poll_command(homes.front().root(), "marker-pulse", "1").env("QUIB_UNDER_WRAPPER", "1");
       }},
  };
  return rows;
}

std::string_view stream_name(Stream stream) {
  return stream == Stream::out ? "stdout" : stream == Stream::err ? "stderr" : "stdout or stderr";
}

// Lines end in "\n" alone, the last one included; an empty stream has no lines.
bool clean_lines(std::string_view text) {
  return text.find('\r') == std::string_view::npos && (text.empty() || text.back() == '\n');
}

HARNESS_CASE(markers_written_once_on_their_stream_with_line_feeds, harness::runs_under_test) {
  for (const MarkerRow& row : marker_rows()) {
    std::vector<Sandbox> homes;
    const CliRun run = run_quib(row.command(homes), "failed to run quib (" + std::string(row.what) + ")");
    const std::size_t on_stdout = occurrences(run.stdout_text(), row.marker);
    const std::size_t on_stderr = occurrences(run.stderr_text(), row.marker);
    const bool right_count = row.stream == Stream::out   ? on_stdout == 1 && on_stderr == 0
                             : row.stream == Stream::err ? on_stderr == 1 && on_stdout == 0
                                                         : on_stdout + on_stderr == 1;
    const std::string_view holding = on_stdout > 0 ? run.stdout_text() : run.stderr_text();
    if (!right_count || !clean_lines(holding)) {
      run.fail(std::string(row.what) + ": expected '" + row.marker + "' exactly once, on " +
                   std::string(stream_name(row.stream)) + ", in lines ending in \\n with a final line feed; saw it " +
                   std::to_string(on_stdout) + " time(s) on stdout and " + std::to_string(on_stderr) + " on stderr" +
                   (clean_lines(holding) ? "" : ", in a stream with \\r or no final line feed") +
                   "; stdout=" + harness::show(std::string(run.stdout_text())) +
                   " stderr=" + harness::show(std::string(run.stderr_text())),
               quotes_both);
    }
  }
}

}  // namespace
}  // namespace handoff_contract
