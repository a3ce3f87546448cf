// State a test lays under a home before quib runs there, where more than one
// theme of the tests needs it.
#pragma once

#include <filesystem>

namespace quib_cli_test {

// A symbolic link `link` to `target`, with the directories above the link.
void link_to(const std::filesystem::path& link, const std::filesystem::path& target);

// The listener directory `dir` with a message waiting in its inbox and the
// ready marker, as a running listener leaves it: a poll admitted there reads
// the message and ends at once. The record is the test's to lay.
void seed_waiting_listener(const std::filesystem::path& dir);

}  // namespace quib_cli_test
