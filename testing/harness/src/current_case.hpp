// The state of the case running on a thread: its options, what it records
// for its report, what it warned of, what failed as it released what it held,
// its notes for after it ends, and its trace. The runner begins and ends it
// around each case (execute.cpp); the public functions the cases and their
// fixtures call (harness/*.hpp) forward to the calling thread's own.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "harness/case_options.hpp"
#include "kept_root.hpp"

namespace harness::detail {

struct TraceEntry {
  std::uint64_t id;
  std::string text;
};

struct Trace {
  // Each entry carries its trace's id so that a trace removes its own entry
  // whatever order traces are released in.
  std::vector<TraceEntry> entries;
  std::uint64_t last_id = 0;
  // The context when an exception first unwound a trace, kept until the
  // runner takes it. A trace made or left normally afterwards means that
  // exception was handled inside the case, so the copy is dropped.
  std::optional<std::vector<std::string>> unwound;
};

// What a case's body left once it has returned or thrown.
struct CaseBody {
  std::vector<std::string> warnings;          // warn_leak(), warn_left_on_disk()
  std::vector<std::string> release_failures;  // fail_at_release(), in order
};

// What the case recorded for its report, once it has ended.
struct CaseRecord {
  std::vector<std::string> kept;  // the lines of its notes, under a failure
  std::string stdout_text;
  std::string stderr_text;
};

class CurrentCase {
 public:
  // Starts the case `name` (which must outlive it) with the run's `options`;
  // `kept_root`, the run's, is asked for only under --keep-failed.
  void begin(std::string_view name, const CaseOptions& options, KeptRoot* kept_root);
  // Ends the case's body: warnings and release failures go to stderr from
  // here on, as outside a case.
  CaseBody end_body();
  // Ends the case: runs its notes (newest first) with whether it `failed`,
  // and hands back what it recorded.
  CaseRecord end(bool failed);

  // Empty outside a case.
  std::string_view name() const { return name_; }
  // The defaults outside a case.
  const CaseOptions& options() const { return options_; }
  // Nothing without --keep-failed.
  std::optional<std::filesystem::path> kept_directory_root();

  // False outside the body of a case: the caller then says it on stderr.
  bool warn(std::string text);
  bool fail_at_release(std::string message);
  void after_case(std::function<std::string(bool failed)> note);
  void record_output(std::string_view stdout_text, std::string_view stderr_text);

  // The thread's, inside a case or not.
  Trace& trace() { return trace_; }
  // The context an exception other than a failed check unwound, cleared as
  // it is taken (empty when none did).
  std::vector<std::string> take_unwound_trace();

 private:
  std::string_view name_;
  CaseOptions options_;
  KeptRoot* kept_root_ = nullptr;
  bool in_body_ = false;
  CaseBody body_;
  std::vector<std::function<std::string(bool)>> notes_;
  std::string stdout_text_;
  std::string stderr_text_;
  Trace trace_;
};

// The calling thread's own.
CurrentCase& current_case();

}  // namespace harness::detail
