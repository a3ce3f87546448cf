// The duplicate-listener guard: a live listener for the same id stops a new
// one; anything that does not prove a live listener does not.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>

#include "quib_cli.hpp"
#include "quib_home/listener.hpp"
#include "quib_home/plugin_install.hpp"
#include "quib_home/quib_layout.hpp"
#include "quib_home/run_report.hpp"
#include "run_matchers.hpp"
#include "support/files.hpp"

namespace quib_cli_test {
namespace {

using handoff_integration::describe;
using handoff_integration::seed_listener;
using handoff_integration::write_home_file;

using ::testing::HasSubstr;
using ::testing::Not;

namespace fs = std::filesystem;

// Also spelled out inside `full_record` and in the record check of the test below; all of them
// have to change together.
constexpr const char* id = "guarded";

// `ready`, `record` and `alive` describe the state before the run, `duplicate` and `stale_reason`
// the outcome. A null `stale_reason` leaves the warning unchecked; it does not assert that there
// is none.
struct GuardCase {
  const char* name;
  bool ready;                // the readiness marker exists
  const char* record;        // info.json text, "{pid}" replaced; nullptr: no file
  bool alive;                // whether the process behind {pid} still runs
  bool duplicate;            // the new listener must be refused
  const char* stale_reason;  // part of the warning about an unusable record, if any
};

// Replaces the first "{pid}", five characters, and returns text without one unchanged, as for
// {"pid":0}. With pid 4242, "pid":{pid} becomes the number 4242, while the quoted form in the
// pid_as_text case becomes the string "4242".
std::string with_pid(std::string text, pid_t pid) {
  const std::string::size_type at = text.find("{pid}");
  if (at != std::string::npos) text.replace(at, 5, std::to_string(pid));
  return text;
}

// The placeholder stands unquoted, so the text is valid JSON only after with_pid has put a number
// there.
constexpr const char* full_record =
    R"({"quib_id":"guarded","started":"2026-04-19T00:00:00Z","mode":"listen","pid":{pid},)"
    R"("session_id":"test","state":"listener"})";

class DuplicateGuard : public ::testing::TestWithParam<GuardCase> {};

TEST_P(DuplicateGuard, RefusesOnlyALiveListener) {
  const GuardCase& guard = GetParam();
  support::ScratchDirectory home{"quib-cli-"};
  const fs::path dir = quib_layout::listener_dir(home.path(), id);
  // A waiting message ends an admitted listener's run at once.
  write_home_file(quib_layout::inbox_dir(dir) / "go.msg", "");
  if (guard.ready) write_home_file(quib_layout::ready_marker(dir), "");
  // This test process stands in for a live listener, a reaped child for a
  // dead one.
  const pid_t pid = guard.alive ? ::getpid() : quib_cli_test::reaped_process_id();
  // Keeps the exact text laid down for the comparison after the run. It stays empty when the case
  // has no record, and the duplicate branch dereferences it, so a case with `duplicate` set must
  // supply one.
  std::optional<std::string> record;
  if (guard.record != nullptr) {
    record = with_pid(guard.record, pid);
    write_home_file(quib_layout::listener_record_file(dir), *record);
  }

  const process::Finished run = process::run(quib_command(home.path()).args({"poll", id, "listen", "--once"}));

  if (guard.duplicate) {
    // A refused duplicate is a failed run and not a usage error, hence 1 and not 64.
    EXPECT_EQ(exit_code_of(run), 1) << describe(run);
    EXPECT_THAT(run, Stderr(HasSubstr("DUPLICATE: ")));
    EXPECT_THAT(run, Stderr(HasSubstr(id))) << "the message names the id";
    EXPECT_THAT(run, Stderr(HasSubstr(std::to_string(pid)))) << "the message names the pid";
    EXPECT_EQ(run.stdout_bytes, "") << describe(run);
    // Compares the whole file, so even rewriting the record with the same fields in another order
    // would fail.
    EXPECT_EQ(support::read_file(quib_layout::listener_record_file(dir)), *record)
        << "a refused listener must not touch the record";
    EXPECT_TRUE(fs::exists(quib_layout::ready_marker(dir))) << "a refused listener must not remove the marker";
  } else {
    EXPECT_EQ(exit_code_of(run), 0) << describe(run);
    // The whole of stdout is compared: a second line beside the message would fail as well.
    EXPECT_EQ(run.stdout_bytes, "MESSAGE: go.msg\n") << describe(run);
    EXPECT_THAT(run, Stderr(Not(HasSubstr("DUPLICATE"))));
    // In record_not_json the text laid before the run lacks this pair, so finding it there shows
    // that the broken file was replaced.
    EXPECT_THAT(support::read_file(quib_layout::listener_record_file(dir)), HasSubstr(R"("quib_id":"guarded")"))
        << "the new listener writes its own record";
  }
  // Stands outside both branches because the warning is a separate matter from admission. A dead
  // listener's record is well formed, so that case names no reason.
  if (guard.stale_reason != nullptr) {
    EXPECT_THAT(run, Stderr(HasSubstr("stale"))) << "expected a warning";
    EXPECT_THAT(run, Stderr(HasSubstr(guard.stale_reason)));
  }
}

// Only the first case is refused: it has the marker, a usable record and a running process
// together. The next two each take one away, the process and then the marker, and the rest spoil
// the record while the process stays alive. 99999999999 does not fit a 32-bit pid; cut down to 32
// bits it would turn into 1215752191, a positive number that looks like a plausible pid, so the
// range has to be checked before any narrowing.
INSTANTIATE_TEST_SUITE_P(
    Quib, DuplicateGuard,
    ::testing::Values(GuardCase{"live_listener", true, full_record, true, true, nullptr},
                      GuardCase{"dead_listener", true, full_record, false, false, nullptr},
                      GuardCase{"live_process_without_ready", false, full_record, true, false, nullptr},
                      GuardCase{"ready_without_record", true, nullptr, true, false, "does not exist"},
                      GuardCase{"record_not_json", true, "{\"pid\":", true, false, "not JSON"},
                      GuardCase{"record_not_an_object", true, "[1,2]", true, false, "not a JSON object"},
                      GuardCase{"record_without_pid", true, R"({"quib_id":"guarded"})", true, false, "no \"pid\""},
                      GuardCase{"pid_as_text", true, R"({"pid":"{pid}"})", true, false, "positive whole-number"},
                      // kill(0, ...) and kill(-1, ...) address groups of processes and would
                      // always look alive.
                      GuardCase{"pid_zero", true, R"({"pid":0})", true, false, "positive whole-number"},
                      GuardCase{"pid_negative", true, R"({"pid":-1})", true, false, "positive whole-number"},
                      GuardCase{"pid_fraction", true, R"({"pid":1.5})", true, false, "positive whole-number"},
                      GuardCase{"pid_too_large", true, R"({"pid":99999999999})", true, false, "positive whole-number"}),
    [](const ::testing::TestParamInfo<GuardCase>& info) { return std::string(info.param.name); });

// The record names this running test process, as in the live_listener case, yet the poll must be
// admitted because QUIB_HANDOFF_CHILD is set to 1 in its environment.
TEST(DuplicateGuardHandoffChild, TakesOverALiveListenersInboxAsItIs) {
  support::ScratchDirectory home{"quib-cli-"};
  const fs::path dir = quib_layout::listener_dir(home.path(), id);
  seed_listener(home.path(), id, ::getpid());
  write_home_file(quib_layout::inbox_dir(dir) / "queued.msg", "waiting for the new version");

  const process::Finished run = process::run(quib_command(home.path())
                                                 .env("QUIB_HANDOFF_CHILD", "1")
                                                 .args({"poll", id, "listen", "--once", "--pulse-interval", "1"}));

  EXPECT_EQ(exit_code_of(run), 0) << describe(run);
  EXPECT_EQ(run.stdout_bytes, "MESSAGE: queued.msg\n") << describe(run);
  // Reading the file after the run shows that delivery only names a message: the file stays in the
  // inbox with its content intact.
  EXPECT_EQ(support::read_file(quib_layout::inbox_dir(dir) / "queued.msg"), "waiting for the new version");
  // The comma closes the number. Without it, a test pid of 123 would also match a new listener
  // whose pid is 1234, and the check would fail by chance.
  EXPECT_THAT(support::read_file(quib_layout::listener_record_file(dir)),
              Not(HasSubstr("\"pid\":" + std::to_string(::getpid()) + ",")))
      << "the handoff child records itself as the listener";
}

}  // namespace
}  // namespace quib_cli_test
