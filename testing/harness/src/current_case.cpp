/*
 * Keeps the state of the case a thread is running, reset by begin() and handed over in pieces as
 * the case winds down. The calls must come in the order begin(), the body, end_body(), end():
 * warnings and release failures are taken only while the body runs, whereas notes and output
 * gather until end() collects them. run_case() drives this order, and code running in between
 * reaches the same object through current_case().
 */
#include "current_case.hpp"

#include <exception>
#include <utility>

#include "harness/per_thread.hpp"

namespace harness::detail {
namespace {

// Bounds what a case's output adds to a report: the head of it, then a note.
constexpr std::size_t output_bound = std::size_t{64} * 1024;

void append_bounded(std::string& to, std::string_view text) {
  // The note lifts the size past the bound, so later calls stop here and it is written at most
  // once.
  if (to.size() >= output_bound) return;
  const std::size_t room = output_bound - to.size();
  if (text.size() <= room) {
    to += text;
    return;
  }
  // With 65000 bytes held and 1000 arriving, 536 go in before the note.
  to += text.substr(0, room);
  to += "\n[output beyond " + std::to_string(output_bound) + " bytes left out]\n";
}

}  // namespace

void CurrentCase::begin(std::string_view name, const CaseOptions& options, KeptRoot* kept_root) {
  name_ = name;
  options_ = options;
  kept_root_ = kept_root;
  in_body_ = true;
  body_ = CaseBody{};
  notes_.clear();
  stdout_text_.clear();
  stderr_text_.clear();
  trace_.unwound.reset();
}

CaseBody CurrentCase::end_body() {
  in_body_ = false;
  return std::exchange(body_, CaseBody{});
}

CaseRecord CurrentCase::end(bool failed) {
  CaseRecord record;
  record.stdout_text = std::exchange(stdout_text_, {});
  record.stderr_text = std::exchange(stderr_text_, {});
  // A note that adds a note adds it to nothing: the case is over.
  std::vector<std::function<std::string(bool)>> notes = std::exchange(notes_, {});
  // Notes run after a pass too, told that failed is false; their lines are then dropped.
  for (auto note = notes.rbegin(); note != notes.rend(); ++note) {
    try {
      std::string line = (*note)(failed);
      if (failed && !line.empty()) record.kept.push_back(std::move(line));
    } catch (const std::exception& error) {
      if (failed) record.kept.push_back("could not keep what the case left: " + std::string(error.what()));
    }
  }
  notes_.clear();
  // Cleared only after the notes have run, since a note may still ask for the options or the kept
  // directory.
  name_ = {};
  options_ = CaseOptions{};
  kept_root_ = nullptr;
  return record;
}

std::optional<std::filesystem::path> CurrentCase::kept_directory_root() {
  if (!options_.keep_failed || kept_root_ == nullptr) return std::nullopt;
  return kept_root_->path();
}

bool CurrentCase::warn(std::string text) {
  if (!in_body_) return false;
  body_.warnings.push_back(std::move(text));
  return true;
}

bool CurrentCase::fail_at_release(std::string message) {
  if (!in_body_) return false;
  body_.release_failures.push_back(std::move(message));
  return true;
}

void CurrentCase::after_case(std::function<std::string(bool failed)> note) {
  if (options_.keep_failed) notes_.push_back(std::move(note));
}

void CurrentCase::record_output(std::string_view stdout_text, std::string_view stderr_text) {
  append_bounded(stdout_text_, stdout_text);
  append_bounded(stderr_text_, stderr_text);
}

std::vector<std::string> CurrentCase::take_unwound_trace() {
  std::vector<std::string> taken = trace_.unwound ? std::move(*trace_.unwound) : std::vector<std::string>{};
  // Moving the list out leaves the optional engaged, so it has to be emptied explicitly.
  trace_.unwound.reset();
  return taken;
}

CurrentCase& current_case() { return per_thread<CurrentCase>(); }

}  // namespace harness::detail
