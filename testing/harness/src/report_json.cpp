// One JSON document on stdout when the run ends.
#include <nlohmann/json.hpp>

#include "report.hpp"

namespace harness {
namespace {

std::string_view verdict_name(Verdict verdict) {
  switch (verdict) {
    case Verdict::passed: return "passed";
    case Verdict::failed: return "failed";
    case Verdict::ignored: return "ignored";
  }
  return "unknown";
}

class JsonReporter final : public Reporter {
 public:
  explicit JsonReporter(std::ostream& out) : out_(out) {}

  void start(std::size_t) override {}
  void case_finished(const Outcome&) override {}

  void finish(const std::vector<Outcome>& outcomes, const Summary& summary) override {
    nlohmann::json cases = nlohmann::json::array();
    for (const Outcome& outcome : outcomes) {
      nlohmann::json entry;
      entry["name"] = std::string(outcome.name);
      entry["outcome"] = std::string(verdict_name(outcome.verdict));
      entry["message"] = outcome.verdict == Verdict::failed ? nlohmann::json(outcome.message) : nullptr;
      entry["reason"] = outcome.reason ? nlohmann::json(std::string(*outcome.reason)) : nullptr;
      entry["duration_s"] = outcome.duration.count();
      cases.push_back(std::move(entry));
    }
    nlohmann::json document;
    document["cases"] = std::move(cases);
    document["passed"] = summary.passed;
    document["failed"] = summary.failed;
    document["ignored"] = summary.ignored;
    document["filtered_out"] = summary.filtered_out;
    document["duration_s"] = summary.duration.count();
    // Messages quote captured bytes, which need not be UTF-8: replace what is
    // not, rather than throw while reporting.
    out_ << document.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << '\n';
    out_.flush();
  }

 private:
  std::ostream& out_;
};

}  // namespace

std::unique_ptr<Reporter> make_json_reporter(std::ostream& out) {
  return std::make_unique<JsonReporter>(out);
}

}  // namespace harness
