// The messages waiting in a listener's inbox belong to the first poll that
// listens there: it takes them in at once, naming each on stdout, instead of
// waiting for new ones. A handoff child, which takes over a live listener,
// leaves the inbox as it found it: every message there, with its content,
// and nothing added.
//
// How a poll names a message is not in the contract: pinned here is only
// that the message's file name appears on stdout before the pulse interval
// has passed.
#include <chrono>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "contract_fixtures.hpp"
#include "harness/check.hpp"
#include "harness/registry.hpp"
#include "quib_home/quib_layout.hpp"
#include "support/files.hpp"
#include "support/text.hpp"

namespace handoff_contract {
namespace {

using namespace std::chrono_literals;

const std::map<std::string, std::string> messages = {
    {"first.msg", "hello from first"},
    {"second.msg", "hello from second\n"},
};

// The regular files in `inbox` and their contents.
std::map<std::string, std::string> inbox_files(const std::filesystem::path& inbox) {
  std::map<std::string, std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(inbox)) {
    files[support::path_text(entry.path().filename())] = support::read_file(entry.path());
  }
  return files;
}

std::string show_files(const std::map<std::string, std::string>& files) {
  std::string shown;
  for (const auto& [name, content] : files) shown += (shown.empty() ? "" : ", ") + name + "=" + harness::show(content);
  return "{" + shown + "}";
}

struct InboxRow {
  std::string_view what;
  bool handoff_child;
};

const std::vector<InboxRow> inbox_rows = {{"first poll", false}, {"handoff child", true}};

HARNESS_CASE(inbox_taken_by_first_poll_left_alone_by_handoff_child, harness::runs_under_test) {
  for (const InboxRow& row : inbox_rows) {
    const std::string id = row.handoff_child ? "inbox-child" : "inbox-first";
    const Sandbox sandbox = make_sandbox_home(std::nullopt);
    std::filesystem::path inbox;
    if (row.handoff_child) {
      inbox = quib_layout::inbox_dir(seed_listener(sandbox.root(), id));  // the live listener it takes over
    } else {
      inbox = quib_layout::inbox_dir(quib_layout::listener_dir(sandbox.root(), id));
      std::filesystem::create_directories(inbox);
    }
    for (const auto& [name, content] : messages) support::write_file(inbox / name, content);

    // A long pulse interval: the messages must come out long before it.
    process::Command command = poll_command(sandbox.root(), id, "60").time_limit(10s);
    if (row.handoff_child) command.env("QUIB_HANDOFF_CHILD", "1");
    const CliRun run = run_quib(std::move(command), "failed to run quib poll (" + std::string(row.what) + ")");

    if (row.handoff_child) {
      const std::map<std::string, std::string> left = inbox_files(inbox);
      if (left != messages) {
        run.fail("a handoff child must leave the inbox as it found it: expected " + show_files(messages) + ", found " +
                     show_files(left),
                 {});
      }
      continue;
    }
    for (const auto& [name, content] : messages) {
      if (!support::contains(run.stdout_text(), name)) {
        run.fail("the first poll for '" + id + "' must take in the messages waiting in its inbox at once, naming '" +
                     name + "' on stdout; exit code " + std::to_string(run.code()) + ", stdout='" +
                     support::excerpt(run.stdout_text()) + "' stderr='" + support::excerpt(run.stderr_text()) + "'",
                 quotes_both);
      }
    }
  }
}

}  // namespace
}  // namespace handoff_contract
