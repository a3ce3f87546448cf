/*
 * Lets a string matcher judge one stream of a finished run, chosen by a pointer to member.
 * Stdout() and Stderr() build the same matcher class and differ only in the label and the member
 * they pass.
 */
#include "run_matchers.hpp"

#include <utility>

#include "quib_cli.hpp"
#include "quib_home/run_report.hpp"

namespace process {

// Has to stay in the namespace of Finished, because GoogleTest finds it by argument-dependent
// lookup.
void PrintTo(const Finished& run, std::ostream* out) { *out << handoff_integration::describe(run); }

}  // namespace process

namespace quib_cli_test {
namespace {

class StreamMatcher : public ::testing::MatcherInterface<const process::Finished&> {
 public:
  StreamMatcher(const char* name, std::string process::Finished::*stream,
                ::testing::Matcher<const std::string&> matcher)
      : name_(name), stream_(stream), matcher_(std::move(matcher)) {}

  bool MatchAndExplain(const process::Finished& run, ::testing::MatchResultListener* listener) const override {
    return matcher_.MatchAndExplain(run.*stream_, listener);
  }
  void DescribeTo(std::ostream* out) const override {
    *out << name_ << ' ';
    matcher_.DescribeTo(out);
  }
  void DescribeNegationTo(std::ostream* out) const override {
    *out << name_ << ' ';
    matcher_.DescribeNegationTo(out);
  }

 private:
  // Kept as a bare pointer, so the text must outlive the matcher; both callers pass string
  // literals.
  const char* name_;
  std::string process::Finished::*stream_;
  ::testing::Matcher<const std::string&> matcher_;
};

}  // namespace

::testing::Matcher<const process::Finished&> Stdout(::testing::Matcher<const std::string&> matcher) {
  // MakeMatcher takes ownership of the new object, so nothing here deletes it.
  return ::testing::MakeMatcher(new StreamMatcher("stdout", &process::Finished::stdout_bytes, std::move(matcher)));
}

::testing::Matcher<const process::Finished&> Stderr(::testing::Matcher<const std::string&> matcher) {
  return ::testing::MakeMatcher(new StreamMatcher("stderr", &process::Finished::stderr_bytes, std::move(matcher)));
}

}  // namespace quib_cli_test
