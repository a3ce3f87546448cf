// SIGINT and SIGTERM sent to a real test program at several moments: it
// starts no more cases, stops the running ones' children, lets them clean up,
// reports what finished and what was interrupted, and dies by the signal.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "support/files.hpp"
#include "support/scratch_directory.hpp"

using ::testing::HasSubstr;
using ::testing::Not;

// Each test starts the probe as a real child process, waits until its cases have marked themselves
// started, signals it, and then checks how it died and, in two of the tests, what it reported and
// left behind. Probe owns the child, its output files and its scratch directory, while events_of
// turns its JSON lines into values that compare whole. The order matters: output and leftovers are
// judged after wait has reaped the child, because until then the reports are unfinished and the
// probe itself still counts as a leftover.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The file's content, or nothing when it cannot be read: unlike
// support::read_file it does not throw, since /proc entries vanish or are
// closed to us while the list is walked.
std::string read_if_readable(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  // A stream that failed to open yields no characters, so an unreadable file and an empty one both
  // come back as "".
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The probe started with TMPDIR set to a scratch directory of its own and
// its output in files; killed and reaped if a test leaves it running.
class Probe {
 public:
  Probe(const std::vector<std::string>& arguments, const std::vector<std::string>& extra_environment) {
    // Must exist before the spawn, since the probe's cases create their directories in it. It lies
    // below root_, next to "out" and "err", so these two files never show up among the leftovers.
    fs::create_directory(scratch());

    std::vector<std::string> environment;
    for (char** entry = environ; *entry != nullptr; ++entry) {
      // The inherited entry is dropped rather than followed by ours: with two entries of one name,
      // a lookup may well find the first.
      if (std::string_view(*entry).starts_with("TMPDIR=")) continue;
      environment.emplace_back(*entry);
    }
    environment.push_back("TMPDIR=" + scratch().string());
    environment.insert(environment.end(), extra_environment.begin(), extra_environment.end());
    std::vector<std::string> argv = {HARNESS_INTERRUPT_PROBE};
    argv.insert(argv.end(), arguments.begin(), arguments.end());

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, path("out").c_str(), O_WRONLY | O_CREAT, 0600);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, path("err").c_str(), O_WRONLY | O_CREAT, 0600);
    std::vector<char*> argv_pointers;
    // The pointers lead into the strings' own buffers, so argv and environment must not change
    // between here and the spawn. Both pointer arrays need the closing null.
    for (std::string& argument : argv) argv_pointers.push_back(argument.data());
    argv_pointers.push_back(nullptr);
    std::vector<char*> environment_pointers;
    for (std::string& entry : environment) environment_pointers.push_back(entry.data());
    environment_pointers.push_back(nullptr);
    // The error comes back as the return value, not through errno. The program is given as a path
    // and not searched for in PATH.
    const int error =
        ::posix_spawn(&pid_, argv_pointers[0], &actions, nullptr, argv_pointers.data(), environment_pointers.data());
    posix_spawn_file_actions_destroy(&actions);
    // Throwing from the constructor skips ~Probe, which is fine as there is no child to reap;
    // root_ is already built and is still removed.
    if (error != 0) throw std::runtime_error("cannot start the probe");
  }

  ~Probe() {
    // After wait has reaped the child pid_ is -1, and kill(-1, ...) would go to every process we
    // may signal, so this check must stay.
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }

  fs::path scratch() const { return root_.path() / "tmp"; }
  fs::path path(std::string_view name) const { return root_.path() / name; }
  std::string out() const { return read_if_readable(root_.path() / "out"); }
  std::string err() const { return read_if_readable(root_.path() / "err"); }

  // True once `count` cases have marked themselves started.
  bool wait_for_started(std::size_t count) const {
    for (auto deadline = std::chrono::steady_clock::now() + 20s; std::chrono::steady_clock::now() < deadline;) {
      std::size_t started = 0;
      std::error_code error;
      // With the error code, a directory that cannot be opened gives an empty walk, counted as no
      // case started, instead of an exception.
      for (const auto& entry : fs::directory_iterator(scratch(), error)) {
        started += fs::exists(entry.path() / "started") ? 1 : 0;
      }
      if (started >= count) return true;
      std::this_thread::sleep_for(10ms);
    }
    return false;
  }

  // Goes to the probe's process alone, not to its group, so stopping the children is left to the
  // probe. Call it only before wait has returned a status: afterwards pid_ is -1, which kill takes
  // to mean every process.
  void send(int signal) const { ::kill(pid_, signal); }

  // The wait status, or nothing when the probe did not end in time.
  std::optional<int> wait(std::chrono::seconds limit) {
    for (auto deadline = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < deadline;) {
      int status = 0;
      // WNOHANG makes waitpid return 0 while the child still runs. Once reaped, its pid may be
      // given to another process, hence the reset that keeps the destructor away from it.
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return status;
      }
      std::this_thread::sleep_for(10ms);
    }
    return std::nullopt;
  }

  // What is left in the scratch directory, and processes that still have it
  // in their environment (the probe's children do).
  std::vector<std::string> left_behind() const {
    std::vector<std::string> left;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(scratch(), error)) left.push_back(entry.path().string());
    // Compared below with a whole variable, so a path that merely begins with this one does not
    // match.
    const std::string marker = "TMPDIR=" + scratch().string();
    for (const auto& entry : fs::directory_iterator("/proc", error)) {
      // Entries of /proc that are not processes have no "environ" and read as empty, so they drop
      // out without a test of their names.
      const std::string environment = read_if_readable(entry.path() / "environ");
      std::istringstream variables(environment);
      // The variables in "environ" are separated by null bytes, not newlines.
      for (std::string variable; std::getline(variables, variable, '\0');) {
        if (variable == marker) left.push_back("process " + entry.path().filename().string());
      }
    }
    return left;
  }

 private:
  // Removed after the probe is killed and reaped (members go after the body).
  support::ScratchDirectory root_{"harness-interrupt-"};
  pid_t pid_ = -1;
};

// Where a case name comes twice, the later outcome replaces the earlier; summary stays null until
// a summary event is read.
struct Events {
  std::map<std::string, std::string> outcomes;  // case name -> outcome
  nlohmann::json summary;
};

Events events_of(const std::string& out) {
  Events events;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    // Without exceptions, a bad line gives a discarded value. It fails the test, but the lines
    // after it are still read, so the comparisons that follow show the rest of the report.
    const nlohmann::json event = nlohmann::json::parse(line, nullptr, false);
    EXPECT_FALSE(event.is_discarded()) << "not JSON: " << line;
    if (event.is_discarded()) continue;
    if (event["event"] == "case") events.outcomes[event["name"]] = event["outcome"];
    if (event["event"] == "summary") events.summary = event;
  }
  return events;
}

// One row of the table below. outcomes must equal the reported cases exactly, so a case that never
// started has to be absent from it and is counted in not_run instead.
struct Moment {
  const char* what;
  std::vector<std::string> arguments;  // selects the cases and the workers
  std::size_t started_before_signal;
  int signal;
  std::map<std::string, std::string> outcomes;
  int not_run;
  // Sent twice at once, as `timeout` does (to the process, then its group):
  // one sending, taken once.
  bool sent_twice = false;
};

TEST(InterruptTest, RunningCasesAreInterruptedAndTheRestNotStarted) {
  // The filter "spawns" selects c and d. With one worker c holds it and d never starts, so not_run
  // is 1; with two workers both have started and it is 0. In the second row a and b pass without
  // creating a directory, so only c's mark is awaited.
  const Moment moments[] = {
      {"while the first case's child runs, the second case waiting",
       {"--test-threads=1", "spawns"},
       1,
       SIGINT,
       {{"c_spawns_sleep", "interrupted"}},
       1},
      {"after two cases passed, one child running",
       {"--test-threads=1", "--skip=e_", "--skip=f_"},
       1,
       SIGTERM,
       {{"a_quick", "passed"}, {"b_quick", "passed"}, {"c_spawns_sleep", "interrupted"}},
       1},
      {"with every case running",
       {"--test-threads=2", "spawns"},
       2,
       SIGTERM,
       {{"c_spawns_sleep", "interrupted"}, {"d_spawns_sleep", "interrupted"}},
       0},
      {"a closed terminal", {"--test-threads=1", "spawns"}, 1, SIGHUP, {{"c_spawns_sleep", "interrupted"}}, 1},
      {"Ctrl-\\", {"--test-threads=1", "spawns"}, 1, SIGQUIT, {{"c_spawns_sleep", "interrupted"}}, 1},
      {"SIGTERM sent twice at once, as timeout sends it",
       {"--test-threads=2", "spawns"},
       2,
       SIGTERM,
       {{"c_spawns_sleep", "interrupted"}, {"d_spawns_sleep", "interrupted"}},
       0,
       true},
  };
  for (const Moment& moment : moments) {
    SCOPED_TRACE(moment.what);
    std::vector<std::string> arguments = {"--format=json"};
    arguments.insert(arguments.end(), moment.arguments.begin(), moment.arguments.end());
    Probe probe(arguments, {});
    ASSERT_TRUE(probe.wait_for_started(moment.started_before_signal)) << probe.out() << probe.err();
    probe.send(moment.signal);
    // Both cases must still be reported as interrupted and cleaned up here, unlike after the later
    // second signal in the last test.
    if (moment.sent_twice) {
      std::this_thread::sleep_for(50ms);  // the first one taken, the second still within the moment
      probe.send(moment.signal);
    }
    // Shorter than the 20 s the children sleep, so a probe that merely waited for them to end
    // would fail here.
    const std::optional<int> status = probe.wait(15s);
    ASSERT_TRUE(status.has_value()) << "the probe did not end after the signal\n" << probe.out() << probe.err();
    EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == moment.signal) << "wait status " << *status << "\n"
                                                                            << probe.err();

    const Events events = events_of(probe.out());
    // Anything but the first three is taken for SIGQUIT: a row with another signal needs a branch
    // here.
    const std::string signal_name = moment.signal == SIGINT    ? "SIGINT"
                                    : moment.signal == SIGTERM ? "SIGTERM"
                                    : moment.signal == SIGHUP  ? "SIGHUP"
                                                               : "SIGQUIT";
    // The defaults "" and -1 match no row, so a missing field fails the comparison.
    EXPECT_EQ(events.summary.value("interrupted_by", ""), signal_name) << probe.out();
    EXPECT_EQ(events.summary.value("not_run", -1), moment.not_run) << probe.out();
    EXPECT_EQ(events.outcomes, moment.outcomes) << probe.out();
    EXPECT_EQ(probe.left_behind(), std::vector<std::string>{});
  }
}

TEST(InterruptTest, TextAndJunitReportsSayWhatWasInterrupted) {
  // Apart from the probe's scratch directory, so that left_behind does not count the report.
  const support::ScratchDirectory report_dir{"harness-report-"};
  const std::string xml = (report_dir.path() / "report.xml").string();
  // Four cases remain: a and b pass, c is interrupted and d is not run, which gives the counts
  // expected below. Without colour the text can be compared literally.
  Probe with_xml({"--test-threads=1", "--skip=e_", "--skip=f_", "--color=never"}, {"XML_OUTPUT_FILE=" + xml});
  ASSERT_TRUE(with_xml.wait_for_started(1)) << with_xml.out() << with_xml.err();
  with_xml.send(SIGINT);
  const std::optional<int> status = with_xml.wait(15s);
  ASSERT_TRUE(status.has_value()) << with_xml.out() << with_xml.err();
  EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == SIGINT);
  const std::string junit = support::read_file(xml);

  const std::string out = with_xml.out();
  EXPECT_THAT(out, HasSubstr("test c_spawns_sleep ... INTERRUPTED\n"));
  EXPECT_THAT(out, HasSubstr("---- c_spawns_sleep ---- (interrupted)\n"));
  EXPECT_THAT(out, HasSubstr("interrupted by SIGINT: 2 cases finished, 1 interrupted, 1 not run\n"
                             "interrupted:\n    c_spawns_sleep\n"));
  // Listed once: under "interrupted:", not again under "failures:".
  EXPECT_THAT(out, Not(HasSubstr("failures:\n    c_spawns_sleep\n")));
  EXPECT_THAT(out, HasSubstr("test result: INTERRUPTED. 2 passed; 0 failed; 0 ignored; 1 interrupted; 1 not run;"));

  // JUnit has no outcome for an interruption: c counts as the one error and d, never started, as
  // the one skipped.
  EXPECT_THAT(junit, HasSubstr("errors=\"1\" skipped=\"1\""));
  EXPECT_THAT(junit, HasSubstr("<error type=\"interrupted\" message=\"interrupted by SIGINT: "));
  EXPECT_THAT(junit, HasSubstr("<skipped message=\"not run: interrupted by SIGINT\"/>"));
  // The closing tag shows that the document was written to its end before the signal took the
  // program down.
  EXPECT_TRUE(junit.ends_with("</testsuites>\n")) << junit;
  EXPECT_EQ(with_xml.left_behind(), std::vector<std::string>{});
}

TEST(InterruptTest, ASecondSignalEndsTheProgramWithoutWaitingForTheCases) {
  Probe probe({"e_sleeps_in_process"}, {});
  ASSERT_TRUE(probe.wait_for_started(1)) << probe.out() << probe.err();
  const auto sent = std::chrono::steady_clock::now();
  probe.send(SIGINT);
  // Long enough for the two signals to count as separate, where the 50 ms in the table above still
  // make one.
  std::this_thread::sleep_for(200ms);
  EXPECT_FALSE(probe.wait(0s).has_value()) << "one signal must let the running case finish";
  probe.send(SIGINT);
  const std::optional<int> status = probe.wait(15s);
  ASSERT_TRUE(status.has_value());
  EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == SIGINT);
  // Counted from the first signal. Had the program waited for the case, it would have taken nearly
  // 20 s and missed both this bound and the 15 s above.
  EXPECT_LT(std::chrono::steady_clock::now() - sent, 10s);  // the case alone would take 20 s
}

}  // namespace
