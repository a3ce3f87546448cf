#include <exception>
#include <mutex>
#include <utility>
#include <vector>

#include "case_record_state.hpp"
#include "harness/case_record.hpp"
#include "harness/per_thread.hpp"
#include "support/run_root.hpp"
#include "support/unique_directory.hpp"

namespace harness {
namespace {

// Bounds what a case's output adds to a report: the head of it, then a note.
constexpr std::size_t output_bound = std::size_t{64} * 1024;

bool keeping = false;
std::optional<std::filesystem::path> keeping_root;  // TEST_UNDECLARED_OUTPUTS_DIR

// The run's own directory for what it keeps, once made (or the outputs
// directory, once made sure of); the cases' threads ask for it at once.
std::mutex kept_root_mutex;
std::filesystem::path kept_root;
bool kept_root_made_here = false;

std::filesystem::path make_kept_root() {
  if (keeping_root) {
    std::filesystem::create_directories(*keeping_root);
    return *keeping_root;
  }
  std::filesystem::path made = support::make_unique_directory(support::temporary_directory() / "handoff-kept-");
  kept_root_made_here = true;
  return made;
}

// At the end of the run: a directory of our own that holds nothing kept goes.
void forget_kept_root() {
  const std::lock_guard lock(kept_root_mutex);
  if (kept_root_made_here) {
    std::error_code not_empty;
    std::filesystem::remove(kept_root, not_empty);
  }
  kept_root.clear();
  kept_root_made_here = false;
}

struct Current {
  std::string_view name;
  std::vector<std::function<std::string(bool)>> notes;
  std::string stdout_text;
  std::string stderr_text;
};
Current& current() { return per_thread<Current>(); }

void append_bounded(std::string& to, std::string_view text) {
  if (to.size() >= output_bound) return;
  const std::size_t room = output_bound - to.size();
  if (text.size() <= room) {
    to += text;
    return;
  }
  to += text.substr(0, room);
  to += "\n[output beyond " + std::to_string(output_bound) + " bytes left out]\n";
}

}  // namespace

std::string_view current_case_name() { return current().name; }

bool keeping_failed() { return keeping; }

std::optional<std::filesystem::path> kept_directory_root() {
  if (!keeping) return std::nullopt;
  const std::lock_guard lock(kept_root_mutex);
  if (kept_root.empty()) kept_root = make_kept_root();
  return kept_root;
}

void after_case(std::function<std::string(bool failed)> note) {
  if (keeping) current().notes.push_back(std::move(note));
}

void record_case_output(std::string_view stdout_text, std::string_view stderr_text) {
  append_bounded(current().stdout_text, stdout_text);
  append_bounded(current().stderr_text, stderr_text);
}

namespace detail {

void set_keeping(bool keep, std::optional<std::filesystem::path> root) {
  forget_kept_root();
  keeping = keep;
  keeping_root = std::move(root);
}

void begin_case_record(std::string_view name) { current() = Current{name, {}, {}, {}}; }

CaseRecord end_case_record(bool failed) {
  CaseRecord record;
  record.stdout_text = std::move(current().stdout_text);
  record.stderr_text = std::move(current().stderr_text);
  std::vector<std::function<std::string(bool)>> notes = std::move(current().notes);
  current() = Current{};
  for (auto note = notes.rbegin(); note != notes.rend(); ++note) {
    try {
      std::string line = (*note)(failed);
      if (failed && !line.empty()) record.kept.push_back(std::move(line));
    } catch (const std::exception& error) {
      if (failed) record.kept.push_back("could not keep what the case left: " + std::string(error.what()));
    }
  }
  return record;
}

}  // namespace detail
}  // namespace harness
