// A model of quib: just what the handoff suite relies on, readable at a
// glance, installed as quib.exe so the suite copies and runs it like the real
// executable. QUIB_MODEL_FAULT names one fault to ship (empty or unset:
// none); the suite passes its environment on to every quib it starts, so one
// suite build serves every variant. variants.cpp says which cases must catch
// each. One program for every platform: what differs sits behind
// model_platform.hpp.
//
// Deliberately left out, since no case reaches it: the stdio relay of a chain
// root (a poll with another copy installed and the guard set, but neither a
// handoff child nor under a wrapper), and a lock on the listener directory
// (the record alone guards an id here).
#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "handoff/handover.hpp"
#include "model_platform.hpp"

namespace quib_model {
namespace {

namespace fs = std::filesystem;

// '/' on POSIX, '\\' on Windows.
constexpr char native_separator = static_cast<char>(fs::path::preferred_separator);

std::string fault;
bool faulty(std::string_view name) { return fault == name; }

// Paths are handled as UTF-8 text joined with '/', as the shell model did.
fs::path as_path(const std::string& text) { return fs::path(std::u8string(text.begin(), text.end())); }
std::string as_text(const fs::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

// Every line goes out at once, as echo writes it.
void out(const std::string& line) {
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}
void err(const std::string& line) {
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fputc('\n', stderr);
  std::fflush(stderr);
}

[[noreturn]] void finish(int code) {
  std::fflush(nullptr);
  std::exit(code);
}

struct Settings {
  std::string home;
  std::string product_home;
  std::string manifest;
  fs::path self;
};
Settings settings;

bool set_to_one(const char* name) { return variable(name).value_or("") == "1"; }

constexpr std::string_view usage_line =
    "usage: quib --help | list | whoami | poll ID listen [--once] [--psyche] [--pulse-interval SECONDS]";

[[noreturn]] void usage(const std::string& problem) {
  err("quib: " + problem);
  err(std::string(usage_line));
  finish(64);
}

bool is_regular_file(const std::string& path) {
  std::error_code error;
  return fs::is_regular_file(as_path(path), error);
}

bool is_directory(const std::string& path) {
  std::error_code error;
  return fs::is_directory(as_path(path), error);
}

std::vector<std::string> lines_of(const std::string& path) {
  std::ifstream file(as_path(path), std::ios::binary);
  std::vector<std::string> lines;
  for (std::string line; std::getline(file, line);) lines.push_back(line);
  return lines;
}

// What sed -n 's/^.*KEY\(VALUE\)END.*$/\1/p' prints for one line: the value
// after the last KEY whose value ends at END; values of `allowed` characters.
std::optional<std::string> last_match(const std::string& line, std::string_view key, std::string_view end,
                                      bool (*allowed)(char)) {
  for (std::size_t at = line.rfind(key); at != std::string::npos;
       at = at == 0 ? std::string::npos : line.rfind(key, at - 1)) {
    const std::size_t start = at + key.size();
    std::size_t stop = start;
    while (stop < line.size() && allowed(line[stop])) ++stop;
    if (line.compare(stop, end.size(), end) == 0 && (stop > start || end == "\""))
      return line.substr(start, stop - start);
  }
  return std::nullopt;
}

bool not_quote(char c) { return c != '"'; }
bool digit(char c) { return c >= '0' && c <= '9'; }

// The matches of all lines joined by line breaks, as $(sed ...) gives them.
std::string matches(const std::string& path, std::string_view key, std::string_view end, bool (*allowed)(char)) {
  std::string found;
  for (const std::string& line : lines_of(path)) {
    if (auto value = last_match(line, key, end, allowed)) {
      if (!found.empty()) found += '\n';
      found += *value;
    }
  }
  while (!found.empty() && found.back() == '\n') found.pop_back();
  return found;
}

// The install path in the first qmt@dorvix record, or nothing. The suite
// writes manifests as one line of compact JSON with that record first, so a
// pattern stands in for a JSON reader: a missing file, "NOT JSON" or a
// manifest naming only other plugins all give nothing. JSON doubles
// backslashes; they are undone.
std::string install_path() {
  if (!is_regular_file(settings.manifest)) return "";
  std::string value = matches(settings.manifest, "\"qmt@dorvix\":[{\"installPath\":\"", "\"", not_quote);
  std::string undone;
  for (std::size_t index = 0; index < value.size(); ++index) {
    undone += value[index];
    if (value[index] == '\\' && index + 1 < value.size() && value[index + 1] == '\\') ++index;
  }
  return undone;
}

// readlink -f: the canonical form, the last component allowed to be missing.
std::string resolved(const fs::path& path) {
  std::error_code error;
  const fs::path canonical = fs::weakly_canonical(path, error);
  return as_text(error ? path : canonical);
}

std::string dir;
std::string target;

// True, with `target` set, when another copy of quib is installed: the
// manifest names a directory holding quib.exe that is not this very file.
bool pending_target() {
  dir = install_path();
  if (dir.empty()) return false;
  // Named as quib names it, with the platform's separator.
  target = dir + native_separator + "quib.exe";
  if (!faulty("no_binary_check") && !is_regular_file(target)) return false;
  if (faulty("forward_to_self")) return true;
  return resolved(as_path(target)) != resolved(settings.self);
}

// The arguments joined by spaces and split again at every run of blanks, as
// a command line built without quoting reads back.
std::vector<std::string> resplit(const std::vector<std::string>& arguments) {
  std::string line;
  for (const std::string& argument : arguments) line += (line.empty() ? "" : " ") + argument;
  std::vector<std::string> words;
  std::istringstream stream(line);
  for (std::string word; stream >> word;) words.push_back(word);
  return words;
}

// Forwards the whole invocation to the installed copy, with the guard set so
// that it does not forward again; returns to run here when it cannot.
void startup_handoff(const std::vector<std::string>& arguments) {
  if (set_to_one("QMT_TRAMPOLINE_GUARD") && !faulty("ignore_guard")) {
    if (faulty("guard_notice_on_stderr")) err("quib: trampoline guarded (QMT_TRAMPOLINE_GUARD=1), running here");
    return;
  }
  if (!pending_target()) {
    if (faulty("trampoline_skip_notice")) err("HANDOFF: trampoline skipped, no other copy installed");
    if (faulty("handoff_none_notice")) err("HANDOFF: none");
    return;
  }

  std::string marker = "HANDOFF: trampoline -> " + target;
  if (faulty("trampoline_marker_misspelt")) marker = "HANDOFF: trampoline => " + target;
  if (faulty("trampoline_marker_without_path")) marker = "HANDOFF: trampoline -> the installed copy";
  if (faulty("tolerated_quirks")) marker = "HANDOFF: trampoline -> " + dir;
  if (faulty("trampoline_marker_on_stdout")) {
    out(marker);
  } else {
    err(marker);
  }

  if (faulty("trampoline_exec_fails")) {
    err("trampoline exec failed: Exec format error (target " + target + "); running here instead");
    return;
  }
  if (faulty("trampoline_spawn_fails")) {
    err("trampoline spawn failed: Resource temporarily unavailable (target " + target + "); running here instead");
    return;
  }
  std::vector<std::string> forwarded = arguments;
  if (faulty("trampoline_drops_last_argument") && !forwarded.empty()) forwarded.pop_back();
  if (faulty("trampoline_splits_arguments")) forwarded = resplit(forwarded);
  const std::string guard_value = faulty("guard_not_one") ? "true" : "1";
  if (faulty("trampoline_status_lost") && is_executable(as_path(target)) &&
      run_to_end(as_path(target), forwarded, "QMT_TRAMPOLINE_GUARD", guard_value)) {
    finish(0);
  }
  if (is_executable(as_path(target))) {
    const std::string problem = handoff::hand_over(as_path(target), forwarded, "QMT_TRAMPOLINE_GUARD", guard_value);
    err("trampoline exec failed: " + problem + " (target " + target + "); running here instead");
    return;
  }
  err("trampoline exec failed: not executable (target " + target + "); running here instead");
}

[[noreturn]] void help_command() {
  if (faulty("help_refused")) {
    err("quib: '--help' is not a command");
    finish(1);
  }
  std::string banner = "quib - Vudedud quib messaging";
  if (faulty("help_banner_misspelt")) banner = "quib - Vudedud quib mesaging";
  if (faulty("tolerated_quirks")) {
    err(banner);
  } else {
    out(banner);
  }
  out(std::string(usage_line));
  finish(0);
}

// `count` bytes of filler on `stream`.
void filler(std::FILE* stream, std::size_t count) {
  const std::string chunk(65536, 'x');
  for (std::size_t left = count; left > 0;) {
    const std::size_t now = std::min(left, chunk.size());
    std::fwrite(chunk.data(), 1, now, stream);
    left -= now;
  }
  std::fflush(stream);
}

// Names of the entries of `directory` that `keep` accepts, in byte order,
// hidden ones left out, as a shell glob gives them.
template <typename Keep>
std::vector<std::string> glob(const std::string& directory, Keep keep) {
  std::vector<std::string> names;
  std::error_code error;
  for (fs::directory_iterator entry(as_path(directory), error), end; !error && entry != end; entry.increment(error)) {
    const std::string name = as_text(entry->path().filename());
    if (!name.empty() && name.front() != '.' && keep(name)) names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

[[noreturn]] void list_command(const std::vector<std::string>& arguments) {
  if (!arguments.empty()) usage("list takes no arguments, got '" + arguments.front() + "'");
  std::error_code error;
  if (!fs::exists(as_path(settings.manifest), error)) {
    if (faulty("invalid_utf8_output")) err("quib: \377\376 caf\303\251 HANDOFF: none");
    if (faulty("megabytes_then_marker")) {
      filler(stdout, 2097152);
      filler(stderr, 2097152);
      err("HANDOFF: none");
    }
  }
  if (faulty("tolerated_quirks")) out("HANDOFF: none");
  const std::string quibery = settings.product_home + "/quibery";
  const std::vector<std::string> listeners =
      glob(quibery, [&](const std::string& name) { return is_directory(quibery + "/" + name); });
  for (const std::string& name : listeners) out(name);
  if (listeners.empty()) {
    if (faulty("no_quibs_on_stdout") || faulty("list_exit_1")) {
      out("No quibs.");
    } else {
      err("No quibs.");
    }
    if (faulty("list_exit_1")) finish(1);
  }
  finish(0);
}

[[noreturn]] void whoami_command(const std::vector<std::string>& arguments) {
  if (!arguments.empty()) usage("whoami takes no arguments, got '" + arguments.front() + "'");
  const std::string ids = settings.home + "/.claude/LIVE_AGENT_IDS.json";
  const std::string last = matches(ids, "\"last_used\":\"", "\"", not_quote);
  if (!last.empty()) {
    out(last);
    finish(0);
  }
  err("quib whoami: no agent id recorded in " + ids);
  if (faulty("whoami_exit_2")) finish(2);
  finish(1);
}

std::string id;
std::string pid;

// True, with `pid` set, when the listener directory is ready and its record
// names a live process other than this one.
bool live_listener(const std::string& listener) {
  if (!is_regular_file(listener + "/ready")) return false;
  pid = matches(listener + "/info.json", "\"pid\":", "", digit);
  if (pid.empty()) return false;
  std::int64_t number = 0;
  const auto [end, problem] = std::from_chars(pid.data(), pid.data() + pid.size(), number);
  if (problem != std::errc{} || end != pid.data() + pid.size()) return false;
  if (faulty("stale_record_blocks")) return number != own_process_id();
  return number != own_process_id() && process_alive(number);
}

[[noreturn]] void duplicate() {
  std::string text = "DUPLICATE: a listener for quib id '" + id + "' is already running as pid " + pid;
  if (faulty("duplicate_misspelt")) text = "DUPLICATE listener for quib id '" + id + "' already running as pid " + pid;
  if (faulty("duplicate_on_stdout")) {
    out(text);
  } else {
    err(text);
  }
  if (faulty("duplicate_twice")) err(text);
  if (faulty("duplicate_exit_3")) finish(3);
  finish(1);
}

[[noreturn]] void hang() {
  for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
}

// A handoff child that finds yet another copy installed leaves the handoff
// to the quib that started it.
[[noreturn]] void bubble() {
  if (faulty("child_crashes")) die_abruptly();
  if (faulty("child_relays_at_once")) err("HANDOFF:" + id + " target=" + target);
  // A relay child left in the background, writing after quib has ended.
  if (faulty("child_relays_late")) {
    write_later_in_background("HANDOFF:" + id + " target=" + target, std::chrono::milliseconds(300));
  }
  std::string tag = "HANDOFF_BUBBLE:" + id;
  if (faulty("bubble_tag_misspelt")) tag = "HANDOFF_BUBBLE " + id;
  if (faulty("bubble_on_stdout")) {
    out(tag);
  } else {
    err(tag);
  }
  if (faulty("child_hangs")) hang();
  if (faulty("bubble_exit_2")) finish(2);
  finish(42);
}

// Under a wrapper the wrapper hands off; quib only tells it one is due.
[[noreturn]] void defer_to_wrapper() {
  if (faulty("wrapper_relays")) err("HANDOFF:" + id + " target=" + target);
  const std::string tag = "HANDOFF_DEFER:" + id;
  if (faulty("defer_on_stdout")) {
    out(tag);
  } else {
    err(tag);
  }
  if (faulty("defer_exit_42")) finish(42);
  finish(2);
}

bool is_message(const std::string& name) { return name.size() >= 4 && name.compare(name.size() - 4, 4, ".msg") == 0; }

// The regular files named *.msg in `inbox`, in byte order.
std::vector<std::string> messages_in(const std::string& inbox) {
  std::vector<std::string> names;
  for (const std::string& name : glob(inbox, is_message)) {
    if (is_regular_file(inbox + "/" + name)) names.push_back(name);
  }
  return names;
}

std::string record_of_mine() {
  return R"({"quib_id":")" + id + R"(","pid":)" + std::to_string(own_process_id()) + R"(,"state":"listener"})";
}

// Says that this process listens for `id`: the inbox, the ready marker and
// the record naming this process, in that order.
void claim(const std::string& listener) {
  std::error_code error;
  fs::create_directories(as_path(listener + "/inbox"), error);
  const std::ofstream ready(as_path(listener + "/ready"), std::ios::binary);
  std::ofstream(as_path(listener + "/info.json"), std::ios::binary) << record_of_mine();
}

// Takes the marker and the record away, when the record is still this process's.
void release(const std::string& listener) {
  std::ifstream file(as_path(listener + "/info.json"), std::ios::binary);
  const std::string record((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  file.close();
  if (record != record_of_mine()) return;
  std::error_code error;
  fs::remove(as_path(listener + "/ready"), error);
  fs::remove(as_path(listener + "/info.json"), error);
}

[[noreturn]] void poll_command(const std::vector<std::string>& arguments) {
  if (arguments.size() < 2) usage("poll needs a quib id and 'listen'");
  id = arguments[0];
  if (id.empty() || id.front() == '-' || id.find('/') != std::string::npos || id == "." || id == "..") {
    usage("bad quib id '" + id + "'");
  }
  if (arguments[1] != "listen") usage("poll " + id + ": expected 'listen', got '" + arguments[1] + "'");
  bool once = false;
  int pulse_seconds = 30;
  for (std::size_t index = 2; index < arguments.size(); ++index) {
    const std::string& option = arguments[index];
    if (option == "--once") {
      once = true;
    } else if (option == "--psyche") {
    } else if (option == "--pulse-interval") {
      if (index + 1 >= arguments.size()) usage("--pulse-interval needs a number of seconds");
      const std::string& seconds = arguments[++index];
      const auto [end, problem] = std::from_chars(seconds.data(), seconds.data() + seconds.size(), pulse_seconds);
      if (problem != std::errc{} || end != seconds.data() + seconds.size() || pulse_seconds < 1) {
        usage("--pulse-interval takes a number of seconds, got '" + seconds + "'");
      }
    } else {
      usage("unknown poll option '" + option + "'");
    }
  }

  const bool under_wrapper = set_to_one("QUIB_UNDER_WRAPPER");
  const bool handoff_child = set_to_one("QUIB_HANDOFF_CHILD");
  if (pending_target()) {
    if (under_wrapper) defer_to_wrapper();
    if (handoff_child) bubble();
  } else if (under_wrapper) {
    if (faulty("wrapper_defers_without_install")) {
      err("HANDOFF_DEFER:" + id);
      finish(2);
    }
    if (faulty("defer_notice_without_install")) err("HANDOFF_DEFER: nothing pending for " + id);
    if (faulty("tolerated_quirks")) err("HANDOFF_DEFER check for " + id + ": nothing pending");
  }

  const std::string listener = settings.product_home + "/quibery/" + id;
  if (live_listener(listener)) {
    if (!handoff_child) {
      if (!faulty("no_duplicate_guard")) duplicate();
    } else {
      // A handoff child takes over from the listener that started it.
      if (faulty("child_silent_duplicate")) finish(1);
      if (faulty("child_not_bypassing")) duplicate();
    }
  }

  const std::string inbox = listener + "/inbox";
  if (handoff_child) {
    std::error_code error;
    if (faulty("child_wipes_inbox")) {
      for (const std::string& name :
           glob(inbox, [&](const std::string& name) { return !is_directory(inbox + "/" + name); })) {
        fs::remove(as_path(inbox + "/" + name), error);
      }
    }
    if (faulty("child_consumes_first_message")) {
      const std::vector<std::string> messages = glob(inbox, is_message);
      if (!messages.empty()) fs::remove(as_path(inbox + "/" + messages.front()), error);
    }
  }
  if (!faulty("listener_writes_no_record")) claim(listener);
  if (faulty("escaped_daemon")) start_escaping_daemon();
  if (faulty("poll_leaves_setsid_sleep")) leave_setsid_sleep();

  // The messages waiting now are taken in at once; then the first new one,
  // or a pulse when none comes for the interval.
  std::vector<std::string> seen = messages_in(inbox);
  bool event = false;
  if (!faulty("first_poll_waits_for_new_messages") || handoff_child) {
    for (const std::string& name : seen) out("MESSAGE: " + name);
    event = !seen.empty();
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(pulse_seconds);
  while (!event && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    for (const std::string& name : messages_in(inbox)) {
      if (std::find(seen.begin(), seen.end(), name) != seen.end()) continue;
      out("MESSAGE: " + name);
      event = true;
    }
  }
  if (!event) {
    if (faulty("pulse_on_stderr")) {
      err("PULSE_TRIGGER");
    } else if (faulty("pulse_line_crlf")) {
      out("PULSE_TRIGGER\r");
    } else {
      out("PULSE_TRIGGER");
    }
  }
  if (handoff_child && faulty("tolerated_quirks")) {
    release(listener);
    finish(3);
  }
  if (!once || faulty("poll_ignores_once")) {
    for (;;) {
      std::this_thread::sleep_for(std::chrono::seconds(1));
      out("PULSE_TRIGGER");
    }
  }
  release(listener);
  finish(0);
}

}  // namespace
}  // namespace quib_model

int main(int argc, char* argv[]) {
  using namespace quib_model;
  prepare_process();
  fault = variable("QUIB_MODEL_FAULT").value_or("");
  settings.home = variable("HOME").value_or("");
  // As an unquoted $HOME in a shell script would be read.
  if (faulty("home_cut_at_space")) settings.home = settings.home.substr(0, settings.home.find(' '));
  const std::string product_home = variable("QMT_HOME").value_or("");
  settings.product_home = product_home.empty() ? settings.home + "/.qmt" : product_home;
  settings.manifest = settings.home + "/.claude/plugins/installed_plugins.json";
  settings.self = running_executable();

  std::vector<std::string> arguments = command_arguments(argc, argv);
  startup_handoff(arguments);
  const std::string command = arguments.empty() ? "" : arguments.front();
  if (!arguments.empty()) arguments.erase(arguments.begin());
  if (command.empty() || command == "--help" || command == "-h" || command == "help") help_command();
  if (command == "list") list_command(arguments);
  if (command == "whoami") whoami_command(arguments);
  if (command == "poll") poll_command(arguments);
  usage("unknown command '" + command + "'");
}
