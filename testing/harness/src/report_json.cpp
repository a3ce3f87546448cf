// JSON lines: one object per event, written as it happens, so that a
// consumer follows the run live and an interrupted run leaves a valid record
// of what finished.
#include <nlohmann/json.hpp>

#include "report.hpp"
#include "under_test.hpp"

namespace harness {
namespace {

std::string_view verdict_name(Verdict verdict) {
  switch (verdict) {
    case Verdict::passed: return "passed";
    case Verdict::failed: return "failed";
    case Verdict::flaky: return "flaky";
    case Verdict::ignored: return "ignored";
    case Verdict::interrupted: return "interrupted";
    case Verdict::not_run: return "not_run";
  }
  return "unknown";
}

template <class T>
nlohmann::json or_null(const std::optional<T>& value) {
  return value ? nlohmann::json(*value) : nlohmann::json(nullptr);
}

class JsonReporter final : public Reporter {
 public:
  explicit JsonReporter(std::ostream& out) : out_(out) {}

  void start(const RunInfo& info) override {
    nlohmann::json event;
    // Every object is told apart by "event" alone: "run", "started" (a case),
    // "case" (its outcome), "summary"; and "listed" for --list.
    event["event"] = "run";
    event["total"] = info.reported;
    event["running"] = info.running;
    event["filtered_out"] = info.filtered_out;
    event["repeat"] = info.repeat;
    // As a string: a 64-bit number loses digits in JSON readers that use doubles.
    event["seed"] = info.seed ? nlohmann::json(std::to_string(*info.seed)) : nlohmann::json(nullptr);
    if (info.under_test) {
      const UnderTest& under_test = *info.under_test;
      event["under_test"] = {
          {"path", under_test.path},
          {"size", or_null(under_test.size)},
          {"modified", or_null(under_test.modified)},
          {"problem", under_test.problem.empty() ? nlohmann::json(nullptr) : nlohmann::json(under_test.problem)}};
    }
    event["shard"] = info.shard_index && info.shard_total
                         ? nlohmann::json{{"index", *info.shard_index}, {"total", *info.shard_total}}
                         : nlohmann::json(nullptr);
    write(event);
  }

  void case_started(std::string_view name, std::size_t repetition) override {
    nlohmann::json event;
    event["event"] = "started";
    event["name"] = std::string(name);
    event["repetition"] = repetition;
    write(event);
  }

  void case_finished(const Outcome& outcome) override {
    if (outcome.verdict == Verdict::not_run) return;
    const bool has_message = outcome.verdict == Verdict::failed || outcome.verdict == Verdict::interrupted ||
                             outcome.verdict == Verdict::flaky;
    nlohmann::json event;
    event["event"] = "case";
    event["name"] = std::string(outcome.name);
    event["outcome"] = std::string(verdict_name(outcome.verdict));
    event["message"] = has_message ? nlohmann::json(outcome.message) : nlohmann::json(nullptr);
    event["reason"] = outcome.reason ? nlohmann::json(std::string(*outcome.reason)) : nlohmann::json(nullptr);
    event["duration_s"] = outcome.duration.count();
    event["file"] = outcome.file.empty() ? nlohmann::json(nullptr) : nlohmann::json(std::string(outcome.file));
    event["line"] = outcome.file.empty() ? nlohmann::json(nullptr) : nlohmann::json(outcome.line);
    event["context"] = outcome.context;
    event["warnings"] = outcome.warnings;
    event["repetition"] = outcome.repetition;
    event["attempts"] = outcome.attempts;
    event["kept"] = outcome.kept;
    write(event);
  }

  void finish(const std::vector<Outcome>& outcomes, const Summary& summary) override {
    nlohmann::json event;
    // "failed K of N" per case over the repetitions.
    nlohmann::json failure_counts = nlohmann::json::object();
    for (const Outcome& outcome : outcomes) {
      if (outcome.verdict != Verdict::failed) continue;
      nlohmann::json& count = failure_counts[std::string(outcome.name)];
      count = count.is_null() ? 1 : count.get<std::size_t>() + 1;
    }
    event["failure_counts"] = failure_counts;
    event["event"] = "summary";
    event["passed"] = summary.passed;
    event["failed"] = summary.failed;
    event["flaky"] = summary.flaky;
    event["flaky_fails"] = summary.flaky_fails;
    event["seed"] = summary.seed ? nlohmann::json(std::to_string(*summary.seed)) : nlohmann::json(nullptr);
    event["ignored"] = summary.ignored;
    event["interrupted"] = summary.interrupted;
    event["not_run"] = summary.not_run;
    event["filtered_out"] = summary.filtered_out;
    event["repetitions"] = summary.repetitions;
    event["interrupted_by"] =
        summary.interrupted_by != 0 ? nlohmann::json(signal_name(summary.interrupted_by)) : nlohmann::json(nullptr);
    event["duration_s"] = summary.duration.count();
    write(event);
  }

 private:
  void write(const nlohmann::json& event) {
    // Messages quote captured bytes, which need not be UTF-8: replace what is
    // not, rather than throw while reporting.
    out_ << event.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << '\n';
    out_.flush();
  }

  std::ostream& out_;
};

}  // namespace

std::unique_ptr<Reporter> make_json_reporter(std::ostream& out) { return std::make_unique<JsonReporter>(out); }

}  // namespace harness
