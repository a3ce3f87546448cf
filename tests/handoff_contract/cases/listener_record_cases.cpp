// A listening poll keeps a record of itself ("ready" and "info.json" in its
// listener directory) for as long as it listens, and that record is what
// stops a second poll for the same id: it is refused with exit 1 and
// "DUPLICATE:". A record whose process has ended stops nothing.
#include <chrono>
#include <future>
#include <optional>
#include <string>
#include <string_view>

#include "contract_fixtures.hpp"
#include "harness/check.hpp"
#include "harness/registry.hpp"
#include "process/run.hpp"
#include "quib_home/quib_layout.hpp"
#include "support/files.hpp"
#include "support/text.hpp"
#include "support/utf8.hpp"

namespace handoff_contract {
namespace {

using namespace std::chrono_literals;

// How long the first poll may take to start listening, and how long it may
// run in all: it is woken by a message long before.
constexpr auto record_wait = 10s;
constexpr auto listener_limit = 20s;

// Drops a message into the listener's inbox when released, so that a
// `--once` listener ends at once on every path out of the case.
class WakeOnRelease {
 public:
  explicit WakeOnRelease(std::filesystem::path inbox) : inbox_(std::move(inbox)) {}
  WakeOnRelease(const WakeOnRelease&) = delete;
  WakeOnRelease& operator=(const WakeOnRelease&) = delete;
  ~WakeOnRelease() {
    std::error_code error;
    std::filesystem::create_directories(inbox_, error);
    try {
      support::write_file(inbox_ / "wake.msg", "wake up");
    } catch (...) {  // the listener then ends at its own limit
    }
  }

 private:
  std::filesystem::path inbox_;
};

bool record_written(const std::filesystem::path& listener) {
  return support::path_exists(quib_layout::ready_marker(listener)) &&
         support::path_exists(quib_layout::listener_record_file(listener));
}

HARNESS_CASE(listener_record_refuses_second_poll_for_live_id, harness::runs_under_test) {
  const std::string id = "record-live";
  const Sandbox sandbox = make_sandbox_home(std::nullopt);
  const std::filesystem::path listener = quib_layout::listener_dir(sandbox.root(), id);

  process::Command first = poll_command(sandbox.root(), id, "60");
  first.time_limit(listener_limit);
  std::future<process::Finished> first_run =
      std::async(std::launch::async, [command = std::move(first)] { return process::run(command); });
  // Declared after the future: released first, so the listener ends before
  // the future waits for it.
  const WakeOnRelease wake(quib_layout::inbox_dir(listener));

  const auto deadline = std::chrono::steady_clock::now() + record_wait;
  bool first_ended = false;
  while (!record_written(listener) && std::chrono::steady_clock::now() < deadline) {
    first_ended = first_run.wait_for(20ms) == std::future_status::ready;
    if (first_ended) break;
  }
  if (!record_written(listener)) {
    std::string seen = "after " + std::to_string(record_wait.count()) + " s it had written none";
    if (first_ended) {
      const process::Finished finished =
          harness::check_step([&first_run] { return first_run.get(); }, "failed to run first quib poll");
      seen = "it ended without one, " +
             (finished.exit_code ? "exit code " + std::to_string(*finished.exit_code) : std::string("by a signal")) +
             ", stdout='" + support::excerpt(support::decode_lossy(finished.stdout_bytes)) + "' stderr='" +
             support::excerpt(support::decode_lossy(finished.stderr_bytes)) + "'";
    }
    harness::fail("a listening 'quib poll " + id + " listen' should write its listener record (" +
                  support::path_text(quib_layout::ready_marker(listener)) + " and info.json) while it listens; " +
                  seen);
  }

  const CliRun second = run_quib(poll_command(sandbox.root(), id, "1"), "failed to run second quib poll");
  const bool refused = second.code() == 1 && support::contains(second.stderr_text(), "DUPLICATE:");
  if (!refused) {
    second.fail("a second poll for the live id '" + id +
                    "' must be refused with exit code 1 and 'DUPLICATE:' on stderr; it ended with exit code " +
                    std::to_string(second.code()) + ", stderr='" + support::excerpt(second.stderr_text()) +
                    "' stdout='" + support::excerpt(second.stdout_text()) + "'",
                quotes_both);
  }
}

HARNESS_CASE(listener_record_of_ended_process_is_no_obstacle, harness::runs_under_test) {
  const std::string id = "record-stale";
  const Sandbox sandbox = make_sandbox_home(std::nullopt);
  const std::uint32_t pid = ended_process_id();
  seed_listener(sandbox.root(), id, pid);

  const CliRun run = run_quib(poll_command(sandbox.root(), id, "1"), "failed to run quib poll");
  if (run.code() != 0 || support::contains(run.stderr_text(), "DUPLICATE:") ||
      !support::contains(run.stdout_text(), "PULSE_TRIGGER")) {
    run.fail("a listener record naming pid " + std::to_string(pid) +
                 ", which has ended, must not stop a poll: expected exit code 0, 'PULSE_TRIGGER' on stdout and no "
                 "'DUPLICATE:'; got exit code " +
                 std::to_string(run.code()) + ", stderr='" + support::excerpt(run.stderr_text()) + "' stdout='" +
                 support::excerpt(run.stdout_text()) + "'",
             quotes_both);
  }
}

}  // namespace
}  // namespace handoff_contract
