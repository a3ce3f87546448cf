// A report whose every write is checked: the first failure is handed on,
// naming where the report goes, and the report writes nothing more.
#include <utility>

#include "report.hpp"
#include "report_file.hpp"

namespace harness {
namespace {

// Wraps another reporter and looks at the stream's state after each call. Once the stream has gone
// bad, later calls no longer reach the inner reporter. The stream is held by reference, so it must
// outlive this object.
class CheckedReporter final : public Reporter {
 public:
  CheckedReporter(std::unique_ptr<Reporter> inner, std::ostream& out, std::string destination,
                  std::function<void(const std::string&)> on_failure)
      : inner_(std::move(inner)), out_(out), destination_(std::move(destination)), on_failure_(std::move(on_failure)) {}

  void start(const RunInfo& info) override {
    if (!failed_) inner_->start(info);
    check();
  }
  void case_started(std::string_view name, std::size_t repetition) override {
    if (!failed_) inner_->case_started(name, repetition);
    check();
  }
  void case_finished(const Outcome& outcome) override {
    if (!failed_) inner_->case_finished(outcome);
    check();
  }
  void finish(const std::vector<Outcome>& outcomes, const Summary& summary) override {
    if (!failed_) inner_->finish(outcomes, summary);
    // Bytes still buffered in the stream could hide a failure, so they are pushed out before the
    // last check.
    if (!failed_) out_.flush();
    check();
  }

 private:
  void check() {
    // The failure is handed on at most once. The flag is set before the callback runs, so even a
    // callback that throws isn't called again by a later check.
    if (failed_ || out_.good()) return;
    failed_ = true;
    on_failure_("cannot write the report to " + destination_ + ": " + write_problem(out_));
  }

  std::unique_ptr<Reporter> inner_;
  std::ostream& out_;
  std::string destination_;
  std::function<void(const std::string&)> on_failure_;
  bool failed_ = false;
};

}  // namespace

std::unique_ptr<Reporter> make_checked_reporter(std::unique_ptr<Reporter> inner, std::ostream& out,
                                                std::string destination,
                                                std::function<void(const std::string&)> on_failure) {
  return std::make_unique<CheckedReporter>(std::move(inner), out, std::move(destination), std::move(on_failure));
}

}  // namespace harness
