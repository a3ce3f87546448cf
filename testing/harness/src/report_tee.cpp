// Several reports of one run: the chosen format and the XML_OUTPUT_FILE copy.
#include <utility>

#include "report.hpp"

namespace harness {
namespace {

// Hands each call to every reporter in turn.
class TeeReporter final : public Reporter {
 public:
  explicit TeeReporter(std::vector<std::unique_ptr<Reporter>> reporters) : reporters_(std::move(reporters)) {}
  void start(const RunInfo& info) override {
    for (auto& reporter : reporters_) reporter->start(info);
  }
  void case_started(std::string_view name, std::size_t repetition) override {
    for (auto& reporter : reporters_) reporter->case_started(name, repetition);
  }
  void case_finished(const Outcome& outcome) override {
    for (auto& reporter : reporters_) reporter->case_finished(outcome);
  }
  void finish(const std::vector<Outcome>& outcomes, const Summary& summary) override {
    for (auto& reporter : reporters_) reporter->finish(outcomes, summary);
  }

 private:
  std::vector<std::unique_ptr<Reporter>> reporters_;
};

}  // namespace

std::unique_ptr<Reporter> make_tee_reporter(std::vector<std::unique_ptr<Reporter>> reporters) {
  return std::make_unique<TeeReporter>(std::move(reporters));
}

}  // namespace harness
