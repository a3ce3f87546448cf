// Checks on one stream of a finished run, for EXPECT_THAT: a failure says
// what the stream was expected to hold and shows the run once, as handoff_integration::describe()
// does, instead of quoting the stream a second time.
//
//   EXPECT_THAT(run, Stderr(HasSubstr("DUPLICATE:")));
//   EXPECT_THAT(run, Stdout("MESSAGE: go.msg\n"));  // the whole stream
#pragma once

#include <gmock/gmock.h>

#include <ostream>
#include <string>

#include "process/run.hpp"

namespace process {

// How GoogleTest shows a run: handoff_integration::describe()'s text.
void PrintTo(const Finished& run, std::ostream* out);

}  // namespace process

namespace quib_cli_test {

::testing::Matcher<const process::Finished&> Stdout(::testing::Matcher<const std::string&> matcher);
::testing::Matcher<const process::Finished&> Stderr(::testing::Matcher<const std::string&> matcher);

}  // namespace quib_cli_test
