// Files under the home that are stale, planted or broken: quib must neither
// crash, hang, read without bound, write through a link, nor lie about what
// it did.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "fixtures/quib_layout.hpp"
#include "quib_cli.hpp"

namespace quib_cli_test {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;

// This is 1,048,576 bytes. The cases below pad one file to this size and others past it, so both
// sides of the limit are tested.
constexpr std::size_t input_bound = std::size_t{1} << 20;

using quib_layout::agent_list_file;
using quib_layout::manifest_file;

// Opening a FIFO for reading blocks until a writer appears, and none ever does here, so a reader
// that opens it without looking first hangs. ASSERT_EQ needs a void function and leaves only this
// helper on failure; the calling test carries on.
void make_fifo(const fs::path& file) {
  fs::create_directories(file.parent_path());
  ASSERT_EQ(::mkfifo(file.c_str(), 0644), 0) << file;
}

// The link comes first here, while create_symlink takes the target first. The target need not
// exist and is not touched.
void link_to(const fs::path& link, const fs::path& target) {
  fs::create_directories(link.parent_path());
  fs::create_symlink(target, link);
}

// A depth of 3 gives "[[[]]]". The tests use 100000, which makes 200,000 bytes: well under
// input_bound, so a refusal has to come from the depth and not from the size.
std::string nested_array(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// The start time /proc gives for a process (field 22 of its stat line).
unsigned long long start_time_of(pid_t pid) {
  const std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
  // The process name, field 2, stands in parentheses and may itself hold spaces or a ')', so the
  // search runs from the last ')'. Skipping two characters, the parenthesis and the space, lands
  // on field 3.
  std::string rest = stat.substr(stat.rfind(')') + 2);
  // Each pass drops one field. The 19 passes for fields 3 to 21 leave field 22 at the front.
  for (int field = 3; field < 22; ++field) rest = rest.substr(rest.find(' ') + 1);
  return std::stoull(rest.substr(0, rest.find(' ')));
}

// Tests the prefix at position 0 and after each line break. For "a\nHANDOFF_DEFER:x" the check at
// 0 fails, the break is at 1, and the check at 2 succeeds. A prefix in the middle of a line does
// not count, which is what tells escaped text from a real marker line.
bool has_line_starting_with(const std::string& text, std::string_view prefix) {
  std::size_t start = 0;
  // The bound includes text.size() because a text that ends in a line break puts start exactly
  // there. compare accepts that position and sees an empty rest; one further would throw.
  while (start <= text.size()) {
    if (text.compare(start, prefix.size(), prefix) == 0) return true;
    const std::size_t end = text.find('\n', start);
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return false;
}

// --- Reads: hostile files are refused at once, whatever the command -------

struct HostileReadCase {
  // Becomes the last part of the test's name, so it must be unique in the suite and hold only
  // letters, digits and underscores.
  const char* name;
  // Runs on a fresh, empty home before quib starts.
  std::function<void(const fs::path& home)> plant;
  std::vector<std::string> arguments;
  int exit_code;
  // As with stderr_text, "" is found at position 0 of any output, so it checks nothing.
  const char* stdout_text;  // must be contained in stdout
  const char* stderr_text;  // must be contained in stderr ("" for anything)
};

class HostileReads : public ::testing::TestWithParam<HostileReadCase> {};

// Plants one broken file, runs one command and checks how it ended. The checks are EXPECTs, so a
// failing run reports its time-out, signal, exit code and output together.
TEST_P(HostileReads, EndQuicklyWithoutCrashOrHang) {
  const HostileReadCase& hostile = GetParam();
  support::ScratchDirectory home{"quib-cli-"};
  hostile.plant(home.path());
  process::Command command = quib_in(home.path());
  for (const std::string& argument : hostile.arguments) command.arg(argument);
  // Well above a normal run; a blocked read or a huge one passes it.
  command.time_limit(milliseconds(8000));

  const process::Finished run = process::run(command);

  // A time-out and a signal are checked apart from the exit code, so that a hang and a crash are
  // told from a plain wrong answer.
  EXPECT_FALSE(run.timed_out) << "quib hung; " << describe(run);
  EXPECT_FALSE(run.signal) << "quib crashed; " << describe(run);
  EXPECT_EQ(exit_code_of(run), hostile.exit_code) << describe(run);
  EXPECT_NE(run.stdout_bytes.find(hostile.stdout_text), std::string::npos)
      << "expected '" << hostile.stdout_text << "' on stdout; " << describe(run);
  EXPECT_NE(run.stderr_bytes.find(hostile.stderr_text), std::string::npos)
      << "expected '" << hostile.stderr_text << "' on stderr; " << describe(run);
  // The oversized and deeply nested files hold 200,000 bytes or more, so a warning that echoed
  // their content would pass this limit.
  EXPECT_LT(run.stderr_bytes.size(), 2000u) << "warnings must not quote the file; " << describe(run);
}

// Lays out a listener that looks as if it had been running: a waiting message, a ready marker and
// a record. The nested array stands unquoted where the record's pid belongs, so only a parser that
// goes through the nesting can get past it.
void deep_record(const fs::path& home) {
  write_file(quib_layout::inbox_dir(listener_dir(home, "deep")) / "go.msg", "");
  write_file(quib_layout::ready_marker(listener_dir(home, "deep")), "");
  write_file(quib_layout::listener_record_file(listener_dir(home, "deep")),
             quib_layout::listener_record_text("deep", nested_array(100000)));
}

// The same layout as deep_record, but the record is a FIFO, so the trouble starts at opening the
// file and not at parsing it.
void fifo_record(const fs::path& home) {
  write_file(quib_layout::inbox_dir(listener_dir(home, "deep")) / "go.msg", "");
  write_file(quib_layout::ready_marker(listener_dir(home, "deep")), "");
  make_fifo(quib_layout::listener_record_file(listener_dir(home, "deep")));
}

// With --once and go.msg already in the inbox, the poll can announce the message and end without
// waiting for a pulse.
const std::vector<std::string> poll_deep = {"poll", "deep", "listen", "--once", "--pulse-interval", "1"};

// The expected results follow one pattern. A bad listener record makes list show the listener as
// stale with pid "-", while poll warns and listens anyway. A bad manifest counts as none, and the
// command still ends with 0. A bad agent list makes whoami fail with 1 and a reason on stderr.
INSTANTIATE_TEST_SUITE_P(
    Quib, HostileReads,
    ::testing::Values(
        HostileReadCase{"deeply_nested_pid_list", deep_record, {"list"}, 0, "deep stale pid=-\n", ""},
        HostileReadCase{"deeply_nested_pid_poll", deep_record, poll_deep, 0, "MESSAGE: go.msg", "nested more than"},
        HostileReadCase{"fifo_record_list", fifo_record, {"list"}, 0, "deep stale pid=-\n", ""},
        HostileReadCase{"fifo_record_poll", fifo_record, poll_deep, 0, "MESSAGE: go.msg", "is not a regular file"},
        HostileReadCase{"fifo_manifest_help",
                        [](const fs::path& home) { make_fifo(manifest_file(home)); },
                        {"--help"},
                        0,
                        "Vudedud quib messaging",
                        ""},
        HostileReadCase{"fifo_manifest_list",
                        [](const fs::path& home) { make_fifo(manifest_file(home)); },
                        {"list"},
                        0,
                        "",
                        "No quibs."},
        HostileReadCase{"manifest_linked_to_dev_zero",
                        [](const fs::path& home) { link_to(manifest_file(home), "/dev/zero"); },
                        {"list"},
                        0,
                        "",
                        "No quibs."},
        HostileReadCase{"fifo_agent_list",
                        [](const fs::path& home) { make_fifo(agent_list_file(home)); },
                        {"whoami"},
                        1,
                        "",
                        "is not a regular file"},
        HostileReadCase{"agent_list_linked_to_dev_zero",
                        [](const fs::path& home) { link_to(agent_list_file(home), "/dev/zero"); },
                        {"whoami"},
                        1,
                        "",
                        "is not a regular file"},
        HostileReadCase{"agent_list_over_the_bound",
                        [](const fs::path& home) {
                          // The object is complete and spaces after it are valid JSON, so nothing
                          // but the size can be refused. It comes to 17 + 1,048,576 bytes.
                          write_file(agent_list_file(home), R"({"last_used":"a"})" + std::string(input_bound, ' '));
                        },
                        {"whoami"},
                        1,
                        "",
                        "is larger than"},
        HostileReadCase{"deeply_nested_agent_list",
                        [](const fs::path& home) {
                          // last_used is readable and the nesting sits in another member, yet the
                          // whole file must be refused, not just the part that is too deep.
                          write_file(agent_list_file(home), R"({"last_used":"a","x":)" + nested_array(100000) + "}");
                        },
                        {"whoami"},
                        1,
                        "",
                        "nested more than"}),
    [](const ::testing::TestParamInfo<HostileReadCase>& info) { return std::string(info.param.name); });

// The manifest is read up to the bound and no further: one that is exactly
// at it still forwards, one a byte over is no manifest.
struct ManifestSizeCase {
  const char* name;
  // The manifest's full length in bytes after padding.
  std::size_t size;
  // Whether quib is expected to hand the command to the installed script.
  bool forwards;
};

class ManifestSizeBound : public ::testing::TestWithParam<ManifestSizeCase> {};

// The installed script prints a word that quib itself would not, so stdout shows which of the two
// answered the command.
TEST_P(ManifestSizeBound, DecidesWhetherTheManifestCounts) {
  support::ScratchDirectory home{"quib-cli-"};
  support::ScratchDirectory install{"quib-cli-"};
  install_script(install.path(), "echo forwarded");
  std::string manifest = quib_layout::manifest_text(install.path().string());
  // Trailing spaces leave the JSON as it was, so the two cases differ in length alone. resize
  // would cut a longer text, so the size must exceed the manifest's own length.
  manifest.resize(GetParam().size, ' ');
  write_file(manifest_file(home.path()), manifest);

  const process::Finished run = process::run(quib_in(home.path()).arg("list"));

  EXPECT_EQ(exit_code_of(run), 0) << describe(run);
  // Comparing two truth values checks both directions: at the bound the output must be the
  // script's, and one byte over it must not be. The exit code is 0 either way, so it cannot tell
  // the cases apart.
  EXPECT_EQ(run.stdout_bytes == "forwarded\n", GetParam().forwards) << describe(run);
  EXPECT_EQ(run.stderr_bytes.find("HANDOFF: trampoline ->") != std::string::npos, GetParam().forwards) << describe(run);
}

// The sizes are 1,048,576 and 1,048,577 bytes, the two neighbours of the limit.
INSTANTIATE_TEST_SUITE_P(Quib, ManifestSizeBound,
                         ::testing::Values(ManifestSizeCase{"at_the_bound", input_bound, true},
                                           ManifestSizeCase{"one_byte_over", input_bound + 1, false}),
                         [](const ::testing::TestParamInfo<ManifestSizeCase>& info) {
                           return std::string(info.param.name);
                         });

// --- Writes: a link where quib keeps its own file is refused ---------------

struct PlantedLinkCase {
  const char* name;
  const char* link;  // under the product home, pointing outside it
  // Picks what the link points to: an empty directory, where new entries would show, or a file
  // whose content would change.
  bool to_directory;
};

class PlantedLinks : public ::testing::TestWithParam<PlantedLinkCase> {};

// Puts a link where poll keeps one of its own files or directories, then checks that poll names
// the link, fails, prints nothing on stdout and leaves the target as it was.
TEST_P(PlantedLinks, AreRefusedAndNothingOutsideIsTouched) {
  const PlantedLinkCase& planted = GetParam();
  support::ScratchDirectory home{"quib-cli-"};
  support::ScratchDirectory outside{"quib-cli-"};
  const fs::path target = outside.path() / "target";
  // The target really exists, so following the link would work. A dangling link could make poll
  // fail for another reason and hide the missing check.
  if (planted.to_directory) {
    fs::create_directories(target);
  } else {
    write_file(target, "precious");
  }
  const fs::path link = product_home(home.path()) / planted.link;
  // The directories above the link are real ones, so the planted link is the only one below the
  // product home.
  fs::create_directories(link.parent_path());
  fs::create_symlink(target, link);

  // The id must stay "planted", because the paths in the cases below contain it.
  const process::Finished run =
      process::run(quib_in(home.path()).args({"poll", "planted", "listen", "--once", "--pulse-interval", "1"}));

  EXPECT_EQ(exit_code_of(run), 1) << describe(run);
  // The message must name the link itself and not the place it leads to.
  EXPECT_NE(run.stderr_bytes.find(link.string() + " is a symbolic link"), std::string::npos) << describe(run);
  EXPECT_EQ(run.stdout_bytes, "") << describe(run);
  if (planted.to_directory) {
    EXPECT_TRUE(fs::is_empty(target)) << "quib wrote through the link into " << target;
  } else {
    EXPECT_EQ(read_file(target), "precious") << "quib wrote through the link";
  }
}

// The cases go down the path that poll uses, from the outermost directory to the single files, so
// a check on the last component alone would not pass them.
INSTANTIATE_TEST_SUITE_P(Quib, PlantedLinks,
                         ::testing::Values(PlantedLinkCase{"quibery", "quibery", true},
                                           PlantedLinkCase{"listener_directory", "quibery/planted", true},
                                           PlantedLinkCase{"inbox", "quibery/planted/inbox", true},
                                           PlantedLinkCase{"ready_marker", "quibery/planted/ready", false},
                                           PlantedLinkCase{"listener_record", "quibery/planted/info.json", false}),
                         [](const ::testing::TestParamInfo<PlantedLinkCase>& info) {
                           return std::string(info.param.name);
                         });

// --- The duplicate-listener guard under a real race ------------------------

struct Started {
  pid_t pid;
  // Output goes to files and not to pipes, so a child cannot block on a full pipe while the parent
  // is busy watching the others.
  fs::path out;
  fs::path err;
};

// Starts every argument list as quib at the same instant: each child waits on
// a pipe that the parent closes once all are forked. While they run,
// `while_waiting` is called every 10 ms with the number still running and
// the time since the start. Returns each child's exit code (-1 for a signal)
// and output, killing any still running after 20 seconds.
std::vector<std::pair<int, std::string>> run_together(
    const fs::path& home, const fs::path& scratch, const std::vector<std::vector<std::string>>& commands,
    const std::function<void(std::size_t running, std::chrono::steady_clock::duration elapsed)>& while_waiting) {
  // execve gets this list as the complete environment, so nothing from the test's own environment
  // reaches the children.
  std::vector<std::string> environment = {"HOME=" + home.string(), "USERPROFILE=" + home.string(),
                                          "QMT_HOME=" + product_home(home).string(), "PATH=/usr/bin:/bin"};
  std::vector<char*> envp;
  // envp holds pointers into the strings of environment, which must therefore neither change nor
  // move until the last fork.
  for (std::string& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);
  std::string program = quib_exe().string();

  int gate[2];
  // Close-on-exec keeps both pipe ends out of the quib processes. A write end that survived there
  // would keep the other children waiting.
  if (::pipe2(gate, O_CLOEXEC) != 0) throw std::system_error(errno, std::generic_category(), "pipe");
  std::vector<Started> started;
  for (std::size_t index = 0; index < commands.size(); ++index) {
    std::vector<std::string> arguments = commands[index];
    // The program goes in before the pointers are taken, since an insert moves the strings they
    // point to.
    arguments.insert(arguments.begin(), program);
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    const fs::path out = scratch / ("out." + std::to_string(index));
    const fs::path err = scratch / ("err." + std::to_string(index));
    // The child's dup2 copies on 1 and 2 do not inherit close-on-exec, so they survive execve
    // while these original descriptors are closed by it.
    const int out_fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const int err_fd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    // The argument and environment arrays are built before the fork, so the child only has to make
    // plain system calls. If execve fails it leaves by _exit with 127, without running the
    // parent's exit handlers or flushing its buffers.
    const pid_t child = ::fork();
    if (child == 0) {
      ::close(gate[1]);
      char byte;
      // Nothing is ever written to the pipe. The read returns 0 once the last write end is closed,
      // which is why each child first closes its own copy of gate[1]. A signal may interrupt the
      // wait, so EINTR starts it again.
      while (::read(gate[0], &byte, 1) < 0 && errno == EINTR) {
      }
      ::dup2(out_fd, 1);
      ::dup2(err_fd, 2);
      ::execve(argv[0], argv.data(), envp.data());
      ::_exit(127);
    }
    ::close(out_fd);
    ::close(err_fd);
    if (child > 0) started.push_back({child, out, err});
  }
  ::close(gate[0]);
  ::close(gate[1]);  // every child wakes now

  // -1 stays in place for a child that was ended by a signal.
  std::vector<std::pair<int, std::string>> outcomes(started.size(), {-1, ""});
  std::vector<bool> done(started.size(), false);
  const auto start = std::chrono::steady_clock::now();
  std::size_t remaining = started.size();
  while (remaining > 0) {
    // The callback runs before this round collects ended children, so its count can be one round
    // old.
    while_waiting(remaining, std::chrono::steady_clock::now() - start);
    const bool late = std::chrono::steady_clock::now() - start > std::chrono::seconds(20);
    for (std::size_t index = 0; index < started.size(); ++index) {
      if (done[index]) continue;
      // After the kill, waitpid is called without WNOHANG and blocks until the child is collected,
      // so a late round empties the list and the loop ends.
      if (late) ::kill(started[index].pid, SIGKILL);
      int status = 0;
      // With WNOHANG the call returns 0 for a child that is still running, which differs from its
      // pid and leaves it for the next round.
      if (::waitpid(started[index].pid, &status, late ? 0 : WNOHANG) == started[index].pid) {
        // A collected pid may be given to another process, so it must not be waited for or killed
        // again.
        done[index] = true;
        --remaining;
        outcomes[index].first = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
    }
    std::this_thread::sleep_for(milliseconds(10));
  }
  // The files are read only after the children have ended, so their output is complete.
  for (std::size_t index = 0; index < started.size(); ++index) {
    outcomes[index].second = "stdout: " + read_file(started[index].out) + "stderr: " + read_file(started[index].err);
  }
  return outcomes;
}

// Starts 30 polls, ten for each of three ids. For each id one must announce the message and exit
// with 0, and the other nine must exit with 1 and say DUPLICATE.
TEST(DuplicateGuardRace, OfPollsStartedTogetherExactlyOneListensPerId) {
  support::ScratchDirectory home{"quib-cli-"};
  support::ScratchDirectory scratch{"quib-cli-"};
  const std::vector<std::string> ids = {"race-a", "race-b", "race-c"};
  constexpr int per_id = 10;
  std::vector<std::vector<std::string>> commands;
  // Listeners wait for a message, which comes only once every refused poll
  // has ended (or, when more than one listens, after a while): no start,
  // however late, can miss the first listener.
  for (const std::string& id : ids) {
    // The ten copies of an id stand next to each other, and the checks below rely on that order to
    // find their outcomes.
    for (int copy = 0; copy < per_id; ++copy)
      commands.push_back({"poll", id, "listen", "--once", "--pulse-interval", "86400"});
  }
  bool sent = false;
  const auto send_when_settled = [&](std::size_t running, std::chrono::steady_clock::duration elapsed) {
    // When the guard works, 27 polls are refused and 3 stay, so the message goes out as soon as
    // running drops to 3. With two listeners on one id, 4 would stay, and the message goes out
    // after 8 seconds. That leaves time before run_together kills at 20 seconds, so the failure
    // shows up as a count of 2.
    if (sent || (running > ids.size() && elapsed < std::chrono::seconds(8))) return;
    for (const std::string& id : ids) write_file(quib_layout::inbox_dir(listener_dir(home.path(), id)) / "go.msg", "");
    sent = true;
  };

  const auto outcomes = run_together(home.path(), scratch.path(), commands, send_when_settled);

  for (std::size_t first = 0; first < ids.size(); ++first) {
    int listened = 0;
    std::string seen;
    for (int copy = 0; copy < per_id; ++copy) {
      // The outcomes of ids[first] start at first * 10; race-b, for example, has 10 to 19.
      const auto& [code, output] = outcomes[first * per_id + static_cast<std::size_t>(copy)];
      seen += "exit " + std::to_string(code) + ", " + output + "\n";
      // Exit code 0 alone is not enough: a listener must also have announced the message. Anything
      // else has to look like a refusal.
      if (code == 0 && output.find("MESSAGE: go.msg") != std::string::npos) {
        ++listened;
      } else {
        EXPECT_EQ(code, 1) << ids[first] << ": the others are refused; " << output;
        EXPECT_NE(output.find("DUPLICATE:"), std::string::npos) << ids[first] << ": " << output;
      }
    }
    EXPECT_EQ(listened, 1) << ids[first] << ": exactly one poll may listen; saw:\n" << seen;
  }
}

// --- A recycled pid is not the listener ------------------------------------

struct PidReuseCase {
  const char* name;
  // A function and not a string, because the start times are read from /proc when the test runs.
  std::function<std::string()> pid_members;  // the record's "pid" and what follows it
  bool live;
  // nullptr when no warning is expected. A warning also means that the record is not used, so list
  // must show pid "-".
  const char* warning;  // poll's warning about the record, if any
};

class PidReuse : public ::testing::TestWithParam<PidReuseCase> {};

// Writes a record with a chosen pid and start time, then asks both commands: list must show live
// or stale, and poll must refuse or take over to match.
TEST_P(PidReuse, CountsOnlyTheProcessThatStartedThen) {
  const PidReuseCase& reuse = GetParam();
  support::ScratchDirectory home{"quib-cli-"};
  const std::string id = "reuse";
  const fs::path dir = listener_dir(home.path(), id);
  // The waiting message lets a poll that takes over end at once.
  write_file(quib_layout::inbox_dir(dir) / "go.msg", "");
  write_file(quib_layout::ready_marker(dir), "");
  const std::string members = reuse.pid_members();
  write_file(quib_layout::listener_record_file(dir), quib_layout::listener_record_text(id, members));
  // Keeps what stands before the first comma, so 1,"pid_start":5 gives 1. Without a comma, find
  // returns npos and substr keeps the whole text, which is then just the pid.
  const std::string pid = members.substr(0, members.find(','));

  // list must run before poll, because a poll that takes over writes a record of its own.
  const process::Finished list = process::run(quib_in(home.path()).arg("list"));
  EXPECT_EQ(exit_code_of(list), 0) << describe(list);
  EXPECT_EQ(list.stdout_bytes, id + (reuse.live ? " live" : " stale") + " pid=" + (reuse.warning ? "-" : pid) + "\n")
      << describe(list);

  const process::Finished poll = process::run(quib_in(home.path()).args({"poll", id, "listen", "--once"}));
  if (reuse.live) {
    EXPECT_EQ(exit_code_of(poll), 1) << describe(poll);
    EXPECT_NE(poll.stderr_bytes.find("DUPLICATE:"), std::string::npos) << describe(poll);
  } else {
    EXPECT_EQ(exit_code_of(poll), 0) << describe(poll);
    EXPECT_EQ(poll.stdout_bytes, "MESSAGE: go.msg\n") << describe(poll);
  }
  if (reuse.warning) {
    EXPECT_NE(poll.stderr_bytes.find(reuse.warning), std::string::npos) << describe(poll);
  }
}

// Names the test process itself, which is certain to be running while quib checks it. An offset of
// 0 gives its true start time; 1 gives the same pid with a start time one tick off.
std::string own(long long start_offset) {
  return std::to_string(::getpid()) + R"(,"pid_start":)" + std::to_string(start_time_of(::getpid()) + start_offset);
}

// The pids in these cases belong to running processes, so a check on the pid alone would call each
// one live. Only the start time makes the difference: a wrong one means stale, a missing one
// leaves the pid to decide, and one written as text spoils the record.
INSTANTIATE_TEST_SUITE_P(
    Quib, PidReuse,
    ::testing::Values(PidReuseCase{"pid_1_started_at_another_time",
                                   [] { return "1,\"pid_start\":" + std::to_string(start_time_of(1) + 1); }, false,
                                   nullptr},
                      PidReuseCase{"same_process", [] { return own(0); }, true, nullptr},
                      PidReuseCase{"same_id_other_start", [] { return own(1); }, false, nullptr},
                      PidReuseCase{"without_start_time", [] { return std::to_string(::getpid()); }, true, nullptr},
                      PidReuseCase{"start_time_as_text",
                                   [] { return std::to_string(::getpid()) + R"(,"pid_start":"0")"; }, false,
                                   "\"pid_start\""}),
    [](const ::testing::TestParamInfo<PidReuseCase>& info) { return std::string(info.param.name); });

// Checks the writing side of the rule above. No message is sent, so the poll ends without one, and
// its record is read afterwards, which means the record has to outlast the listener.
TEST(PidReuse, ListenerRecordsItsOwnStartTime) {
  support::ScratchDirectory home{"quib-cli-"};
  const process::Finished run =
      process::run(quib_in(home.path()).args({"poll", "timed", "listen", "--once", "--pulse-interval", "1"}));
  ASSERT_EQ(exit_code_of(run), 0) << describe(run);
  const std::string record = read_file(quib_layout::listener_record_file(listener_dir(home.path(), "timed")));
  EXPECT_NE(record.find(R"(,"pid_start":)"), std::string::npos) << record;
}

// --- The inbox ---------------------------------------------------------------

// A running listener, driven by a shell: it waits until quib is ready, runs
// `step` ($1 is the listener directory, `announced N NAME` waits until quib
// has announced NAME N times), waits for quib to end (stopping it after
// `stop_after` seconds if it runs on) and prints quib's output, then its exit
// code.
process::Finished drive_listener(const fs::path& home, const std::string& id, const std::string& options,
                                 const std::string& step, const std::string& stop_after) {
  const fs::path dir = listener_dir(home, id);
  // The script gets the quib program as $0, the listener directory as $1 and the output file as
  // $2. It copies $2 to out first, because inside announced $1 and $2 are that function's own
  // arguments. Both waits are limited, to about 15 seconds for the ready marker and 10 for an
  // announcement; after that the script goes on and the test's checks fail. quib's stderr is not
  // redirected, so it arrives as the stderr of the run.
  const std::string script =
      "out=\"$2\"\n"
      "announced() { tries=0; while [ \"$(grep -c \"^MESSAGE: $2\\$\" \"$out\")\" -lt \"$1\" ] && [ $tries -lt 200 ]; "
      "do\n"
      "  sleep 0.05; tries=$((tries+1)); done; }\n"
      "\"$0\" poll " +
      id + " listen " + options + " >\"$out\" & quib=$!\n" +
      "tries=0\n"
      "while [ ! -e \"$1/ready\" ] && [ $tries -lt 150 ]; do sleep 0.1; tries=$((tries+1)); done\n" +
      step + "\n( sleep " + stop_after + "; kill $quib 2>/dev/null ) & stopper=$!\n" +
      "wait $quib; code=$?; kill $stopper 2>/dev/null; wait; cat \"$out\"; echo \"exit=$code\"\n";
  process::Command command = quib_in(home);
  // The shell replaces quib as the program but keeps the environment that quib_in has set up, and
  // the quib it starts inherits it.
  command.program = "/bin/sh";
  command.args({"-c", script, quib_exe().string(), dir.string(), (home / "listener.out").string()});
  return process::run(command);
}

// The first announcement must be seen before the file is removed; otherwise quib might find only
// the second file and announce it once. Without --once the listener runs on, so the stopper ends
// it, and that must count as a normal exit with 0.
TEST(InboxWatch, AMessageReplacedUnderAnAnnouncedNameIsAnnouncedAgain) {
  support::ScratchDirectory home{"quib-cli-"};
  const process::Finished run =
      drive_listener(home.path(), "renew", "--pulse-interval 86400",
                     "echo one > \"$1/inbox/a.msg\"; announced 1 a.msg\n"
                     "rm \"$1/inbox/a.msg\"; echo two > \"$1/inbox/a.msg\"; announced 2 a.msg",
                     "0.1");
  // The three lines are matched as one block, so a third announcement or other output between them
  // fails the test.
  EXPECT_NE(run.stdout_bytes.find("MESSAGE: a.msg\nMESSAGE: a.msg\nexit=0\n"), std::string::npos)
      << "the second a.msg is a new message; " << describe(run);
}

struct InboxLossCase {
  const char* name;
  // A shell fragment that drive_listener runs after the wait for the ready marker, with $1 as the
  // listener directory.
  const char* step;  // what happens to the inbox while quib listens
};

class InboxLost : public ::testing::TestWithParam<InboxLossCase> {};

// A listener that missed the loss would go on to its pulse and, with --once, end there. The test
// therefore checks that no pulse was printed as well as the exit code. The stop after 15 seconds
// only catches a listener that never ends.
TEST_P(InboxLost, EndsTheListenerWithAnErrorNamingTheInbox) {
  support::ScratchDirectory home{"quib-cli-"};
  const process::Finished run =
      drive_listener(home.path(), "lost", "--once --pulse-interval 10", GetParam().step, "15");
  const fs::path inbox = quib_layout::inbox_dir(listener_dir(home.path(), "lost"));

  EXPECT_NE(run.stdout_bytes.find("exit=1"), std::string::npos) << describe(run);
  EXPECT_EQ(run.stdout_bytes.find("PULSE_TRIGGER"), std::string::npos) << "no pulse after a failure; " << describe(run);
  EXPECT_NE(run.stderr_bytes.find("cannot read the inbox " + inbox.string()), std::string::npos) << describe(run);
  EXPECT_FALSE(fs::exists(quib_layout::ready_marker(listener_dir(home.path(), "lost"))))
      << "the marker goes; " << describe(run);
}

// rmdir removes only an empty directory, so these steps rely on no message having been sent. The
// link leads to /tmp, a directory that can be read, so opening the old path again would succeed,
// and quib has to notice that the inbox is no longer its own.
INSTANTIATE_TEST_SUITE_P(
    Quib, InboxLost,
    ::testing::Values(InboxLossCase{"removed", "rmdir \"$1/inbox\""},
                      InboxLossCase{"replaced_by_a_file", "rmdir \"$1/inbox\"; : > \"$1/inbox\""},
                      InboxLossCase{"replaced_by_a_link", "rmdir \"$1/inbox\"; ln -s /tmp \"$1/inbox\""}),
    [](const ::testing::TestParamInfo<InboxLossCase>& info) { return std::string(info.param.name); });

// --- Output: nothing read from outside can start a line of its own ----------

constexpr const char* forged = "\nHANDOFF_DEFER:forged\n";

struct ForgeryCase {
  const char* name;
  // Lays out the home and returns the command to run in it.
  std::function<process::Command(const fs::path& home, const fs::path& scratch)> prepare;
};

class ForgedMarkers : public ::testing::TestWithParam<ForgeryCase> {};

// Two things must hold: no output line starts with the forged marker, and the text appears with a
// backslash and an n in place of each line break. The second keeps the test from passing just
// because the text was never printed.
TEST_P(ForgedMarkers, ControlCharactersAreEscaped) {
  support::ScratchDirectory home{"quib-cli-"};
  support::ScratchDirectory scratch{"quib-cli-"};
  const process::Finished run = process::run(GetParam().prepare(home.path(), scratch.path()));

  EXPECT_FALSE(has_line_starting_with(run.stderr_bytes, "HANDOFF_DEFER:")) << describe(run);
  EXPECT_FALSE(has_line_starting_with(run.stdout_bytes, "HANDOFF_DEFER:")) << describe(run);
  EXPECT_NE((run.stdout_bytes + run.stderr_bytes).find("\\nHANDOFF_DEFER:forged\\n"), std::string::npos)
      << "the text is shown escaped; " << describe(run);
}

INSTANTIATE_TEST_SUITE_P(
    Quib, ForgedMarkers,
    ::testing::Values(ForgeryCase{"install_path_in_the_trampoline_line",
                                  [](const fs::path& home, const fs::path& scratch) {
                                    // The directory name really contains line breaks, which Linux
                                    // allows, so the path decoded from the manifest leads to an
                                    // existing install.
                                    const fs::path install = scratch / (std::string("x") + forged);
                                    install_script(install, "exit 0");
                                    // JSON-escaped line breaks decode to real ones.
                                    write_file(
                                        manifest_file(home),
                                        quib_layout::manifest_text(scratch.string() + R"(/x\nHANDOFF_DEFER:forged\n)"));
                                    return quib_in(home).arg("whoami");
                                  }},
                      ForgeryCase{
                          "install_path_in_the_relay_line",
                          [](const fs::path& home, const fs::path& scratch) {
                            install_script(scratch / (std::string("x") + forged), "exit 0");
                            // In the raw string \n stays two characters, as JSON requires; a real
                            // line break inside a JSON string would make the manifest invalid.
                            write_file(manifest_file(home),
                                       quib_layout::manifest_text(scratch.string() + R"(/x\nHANDOFF_DEFER:forged\n)"));
                            process::Command command = quib_in(home);
                            command.env("QMT_TRAMPOLINE_GUARD", "1").args({"poll", "relayed", "listen", "--once"});
                            return command;
                          }},
                      ForgeryCase{"product_home_in_an_error",
                                  [](const fs::path& home, const fs::path& scratch) {
                                    const fs::path blocked = scratch / (std::string("qmt") + forged);
                                    // A plain file cannot hold the directories that poll needs, so
                                    // poll must fail, and its error has to show this path.
                                    write_file(blocked, "a file where the product home should be");
                                    process::Command command = quib_in(home);
                                    command.env("QMT_HOME", blocked.string()).args({"poll", "p", "listen", "--once"});
                                    return command;
                                  }},
                      ForgeryCase{"agent_id_printed_by_whoami",
                                  [](const fs::path& home, const fs::path&) {
                                    // Here the forged text comes from the content of a file and
                                    // not from a path, and whoami prints it as its answer.
                                    write_file(agent_list_file(home), R"({"last_used":"me\nHANDOFF_DEFER:forged\n"})");
                                    return quib_in(home).arg("whoami");
                                  }}),
    [](const ::testing::TestParamInfo<ForgeryCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quib_cli_test
